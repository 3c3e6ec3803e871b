/*
 * Keeps one open, authenticated connection per paired computer on top of HostSwapConnectionLayer,
 * which reports events by connection id. Browsing fills the table of announced peers, dialIfDue()
 * turns an entry into a dial, and received() takes a connection through the hello to open before
 * messages reach the callbacks. closed() undoes the bookkeeping and arranges the next dial. The
 * state is confined to one queue: public calls enter it through onQueue() or post(), and delayed
 * work holds weak pointers.
 */
#include "WexUI/HostSwap/HostSwapChannel.hpp"

#include "WexUI/HostSwap/HostSwapConnectionLayer.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/HostSwap/HostSwapReplayGuard.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mdns/ServiceRegistry.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <map>

namespace WexUI {

namespace {

using ChannelType = HostSwapChannelMessage::Type;

constexpr HostSwapConnectionLayer::Limits kChannelLimits{.perAddress = 4, .total = 16};
constexpr auto kChannelConnectTimeout = std::chrono::seconds(5);
constexpr auto kChannelHelloTimeout = std::chrono::seconds(10);
constexpr auto kChannelIdleTimeout = std::chrono::seconds(60);
// A third of the idle limit: pings due at 20 and 40 s fall inside the 60 s of permitted silence,
// so one late ping does not end an idle connection.
constexpr auto kChannelPingInterval = std::chrono::seconds(20);
constexpr auto kChannelRedialDelay = std::chrono::seconds(5);
constexpr auto kChannelRescanInterval = std::chrono::seconds(15);

const WexFoundation::DiskLog& channelLogger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("Channel");
    return log;
}

// One connection to a paired computer, or one that has still to say who it
// is, by the id of its connection in the layer. Touched on the channel's queue.
struct ChannelConnection {
    // A dialled connection passes through all three stages in order; an accepted one starts at
    // hello, since there is nothing left to connect.
    enum class Stage { connecting, hello, open };

    bool inbound = false;
    Stage stage = Stage::connecting;
    // Outbound: the computer dialled; inbound: the one its hello proved.
    std::string peerID;
    // Starts as an empty work item so that cancel() can be called before a first ping was ever
    // scheduled.
    platform::dispatch::WorkItem ping{[] {}};
    // Outbound: the peer announced itself anew while this dial ran (it may
    // have tried an endpoint that is gone): a failure dials again at once.
    bool announcedSince = false;
};

} // namespace

struct HostSwapChannel::Impl : std::enable_shared_from_this<HostSwapChannel::Impl> {
    WexCore::HostSwapEncryptionProvider& keys;
    const WexCore::HostSwapHostStateProvider& hostState;
    Options options;
    platform::dispatch::DispatchQueue queue;

    struct Callbacks {
        decltype(HostSwapChannel::onPeerConnected) connected;
        decltype(HostSwapChannel::onPeerDisconnected) disconnected;
        decltype(HostSwapChannel::onMessage) message;
        decltype(Options::listeningFailed) listeningFailed;
    };

    // ---- On the queue ----
    bool active = false;
    Callbacks callbacks;
    std::string hostID;
    std::string instanceName;
    HostSwapConnectionLayer layer;
    WexBase::Cancellable browsing;
    struct Announced {
        std::string peerID;
        std::vector<platform::mdns::ServiceEndpoint> endpoints;
    };
    std::map<std::string, Announced> announced; // by instance name
    std::map<int, ChannelConnection> connections; // by the layer's id
    // Holds at most one id per peer, while connections may briefly hold two for the same peer when
    // a newer one replaces an older.
    std::map<std::string, int> openByPeer; // peer id → its open connection
    platform::dispatch::WorkItem rescan{[] {}};
    WexCore::HostSwapReplayGuard replayGuard;

    // Members are initialised in declaration order: options must come before queue, and queue
    // before layer. The clock is read through this->options because the parameter has already been
    // moved from.
    Impl(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState, Options options)
        : keys(keys), hostState(hostState), options(std::move(options)),
          queue("HostSwapChannel", {.clock = this->options.clock ? &*this->options.clock : nullptr}),
          layer(queue, channelLogger(), kChannelLimits) {}

    // Runs the work directly when already on the queue, as in a send() from a callback; a sync
    // from there would wait for itself. Either way the work has finished on return, so callers may
    // capture locals by reference.
    void onQueue(const std::function<void()>& work) {
        if (queue.isCurrent()) work();
        else queue.sync(work);
    }

    // Runs `work` on the queue while the channel lives.
    template <class F>
    void post(F work) {
        queue.async([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (auto self = weak.lock()) work(*self);
        });
    }

    WexBase::Date now() const { return options.now ? options.now() : WexBase::Date::now(); }

    // ---- Discovery ----
    void start(std::string ownHostID, const WexCore::HostSwapPairingPeer& self) {
        if (active) return;
        active = true;
        hostID = std::move(ownHostID);
        // A fresh name for each start, by which serviceFound() recognises and skips this channel's
        // own announcement.
        instanceName = WexBase::UUID().uuidString();
        const std::weak_ptr<Impl> weak = weak_from_this();
        layer.events = {
            .accepted = HostSwapConnectionLayer::forwarding(weak, &Impl::accepted),
            .connected = HostSwapConnectionLayer::forwarding(weak, &Impl::connected),
            .frame = HostSwapConnectionLayer::forwarding(weak, &Impl::received),
            .closed = HostSwapConnectionLayer::forwarding(weak, &Impl::closed),
            .listeningFailed = HostSwapConnectionLayer::forwarding(weak, &Impl::listeningFailed),
        };
        try {
            auto txt = hostSwapPairingTxtRecord(self);
            markAsHostSwapChannelAnnouncement(txt);
            layer.start(options.registry, {instanceName, options.serviceType, 0, txt});
            browsing = options.registry->browse(options.serviceType, {
                .found = [weak](const platform::mdns::ResolvedService& service) {
                    if (auto self = weak.lock()) self->post([service](Impl& self) { self.serviceFound(service); });
                },
                .lost = [weak](const std::string& name) {
                    // Losing an announcement only removes the endpoints to dial; a connection
                    // already running stays up.
                    if (auto self = weak.lock()) self->post([name](Impl& self) { self.announced.erase(name); });
                },
                .failed = [](const platform::mdns::ServiceRegistryError& error) { channelLogger().errorLog("Browsing failed: " + error.errorDescription()); },
            });
            scheduleRescan();
            channelLogger().log("Started");
        } catch (const platform::mdns::ServiceRegistryError& error) {
            channelLogger().errorLog("Could not start: " + error.errorDescription());
            // Takes back whatever had started, for example the layer when it was browsing that
            // threw. stop() leaves the callbacks in place, so the failure can still be reported
            // afterwards.
            stop();
            if (callbacks.listeningFailed) callbacks.listeningFailed(error.errorDescription());
        }
    }

    void stop() {
        // Cleared first: closed() and dialIfDue() check it, so a connection ending during or after
        // the stop is not dialled again. The callbacks are left to invalidate().
        active = false;
        layer.stop();
        browsing.cancel();
        rescan.cancel();
        for (auto& [id, connection] : connections) connection.ping.cancel();
        connections.clear();
        openByPeer.clear();
        announced.clear();
    }

    void listeningFailed(const std::string& error) {
        if (callbacks.listeningFailed) callbacks.listeningFailed(error);
    }

    void scheduleRescan() {
        rescan.cancel();
        rescan = queue.asyncAfter(kChannelRescanInterval, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->active) return;
            // Catches peers whose key was paired after their announcement arrived. An instance
            // that needs no dial costs nothing, as dialIfDue() returns early.
            for (const auto& [instance, peer] : self->announced) self->dialIfDue(peer.peerID);
            self->scheduleRescan();
        });
    }

    void serviceFound(const platform::mdns::ResolvedService& service) {
        // The pairing manager announces under the same service type, so the TXT mark is what tells
        // a channel from it.
        if (!active || service.instanceName == instanceName || !isHostSwapChannelAnnouncement(service.txt)) return;
        const auto peer = hostSwapPairingPeerFromTxt(service.txt);
        if (!peer || peer->id == hostID || service.endpoints.empty()) return;
        announced[service.instanceName] = {peer->id, service.endpoints};
        // Must run before dialIfDue(): only dials already under way may be using outdated
        // endpoints. A dial started below uses the new ones, and marking it too would make its
        // failure redial without the delay.
        for (auto& [id, connection] : connections)
            if (!connection.inbound && connection.peerID == peer->id && connection.stage != ChannelConnection::Stage::open)
                connection.announcedSince = true;
        dialIfDue(peer->id);
    }

    bool isPaired(const std::string& peerID) const {
        // Asked of the key provider each time, so a computer paired or unpaired meanwhile is
        // judged by its present state at the next dial.
        const auto paired = keys.pairedMultiHostKeys();
        return std::any_of(paired.begin(), paired.end(), [&](const auto& key) { return key.peerID == peerID; });
    }

    // Of two computers the smaller host id dials, once at a time.
    void dialIfDue(const std::string& peerID) {
        // With ids "A1" and "B7", A1 finds "A1" < "B7" true and dials, while B7 finds "B7" < "A1"
        // false and waits to be called. Without this rule both would dial, and each connection
        // would replace the other.
        if (!active || !(hostID < peerID)) return;
        // A connection at any stage blocks another dial. An accepted one that has not yet said
        // hello has an empty peer id and so does not count.
        for (const auto& [id, connection] : connections)
            if (connection.peerID == peerID) return;
        std::vector<platform::mdns::ServiceEndpoint> endpoints;
        // One peer can be listed under several instance names, such as a restarted channel whose
        // old announcement has not gone yet; the endpoints of all of them go into a single dial.
        for (const auto& [instance, peer] : announced)
            if (peer.peerID == peerID) endpoints.insert(endpoints.end(), peer.endpoints.begin(), peer.endpoints.end());
        if (endpoints.empty() || !isPaired(peerID)) return;
        const int id = layer.dial(std::move(endpoints), kChannelConnectTimeout, "The other computer could not be reached in time.");
        connections[id] = {.inbound = false, .peerID = peerID};
    }

    // ---- Connections ----
    ChannelConnection* find(int id) {
        // The pointer stays valid while other entries come and go, as std::map does not move its
        // elements, but not once closed() has erased this one.
        const auto found = connections.find(id);
        return found == connections.end() ? nullptr : &found->second;
    }

    void schedulePing(int id) {
        const auto connection = find(id);
        if (!connection) return;
        connection->ping.cancel();
        // Each ping schedules the next, and the chain ends when the id is no longer in the table.
        // A failed write does not break it; removing the connection does.
        connection->ping = queue.asyncAfter(kChannelPingInterval, [weak = weak_from_this(), id] {
            auto self = weak.lock();
            if (!self || !self->find(id)) return;
            self->write(id, ChannelType::ping, std::nullopt);
            self->schedulePing(id);
        });
    }

    void accepted(int id) {
        // The peer id stays empty until a hello proves it, so nothing may be written to this
        // connection before then: write() addresses its message to that id.
        connections[id] = {.inbound = true, .stage = ChannelConnection::Stage::hello};
        layer.arm(id, kChannelHelloTimeout, "The other computer did not say who it is in time.");
    }

    void connected(int id) {
        const auto connection = find(id);
        if (!connection) return;
        connection->stage = ChannelConnection::Stage::hello;
        layer.arm(id, kChannelHelloTimeout, "The other computer did not answer in time.");
        // The dialling side speaks first, as it already knows whom to address; the accepting side
        // answers from received() once this hello has opened.
        write(id, ChannelType::hello, std::nullopt);
    }

    bool write(int id, ChannelType type, std::optional<WexCore::HostSwapTransportPayload> payload,
               std::optional<HostSwapTransferMessage> transfer = std::nullopt) {
        const auto connection = find(id);
        if (!connection) return false;
        auto message = HostSwapChannelMessage::make(type, hostID, connection->peerID, now().secondsSinceReferenceDate);
        message.payload = std::move(payload);
        message.transfer = std::move(transfer);
        // Sealing throws when it fails, for instance for want of a key. That is logged and
        // returned as false like a broken write, and the connection is not closed here.
        try {
            if (layer.write(id, message.sealedFrame(keys))) return true;
            channelLogger().warningLog("Could not send to " + connection->peerID + ": the connection broke");
        } catch (const std::exception& error) {
            channelLogger().warningLog(std::string("Could not send to ") + connection->peerID + ": " + error.what());
        }
        return false;
    }

    // From any thread: to the peer's open connection, if any.
    bool sendTo(const std::string& peerID, ChannelType type, std::optional<WexCore::HostSwapTransportPayload> payload,
                std::optional<HostSwapTransferMessage> transfer) {
        bool sent = false;
        // From another thread this blocks until the queue has done the write. A peer that is still
        // connecting or at its hello is not in openByPeer, so the answer is false and nothing is
        // kept for later.
        onQueue([&] {
            const auto open = openByPeer.find(peerID);
            if (active && open != openByPeer.end()) sent = write(open->second, type, std::move(payload), std::move(transfer));
        });
        return sent;
    }

    void refuse(int id, const std::string& why) {
        layer.close(id, why, true);
    }

    void received(int id, const WexBase::Data& frame) {
        const auto connection = find(id);
        if (!connection || connection->stage == ChannelConnection::Stage::connecting) return;
        auto& c = *connection;
        HostSwapChannelMessage message;
        try {
            message = HostSwapChannelMessage::open(frame, keys, hostID);
        } catch (const std::exception& error) {
            return refuse(id, error.what());
        }
        // Comes after opening, so a frame that no key opens never reaches the guard. The guard is
        // shared by all connections: a message accepted on one is refused when it turns up again
        // on another.
        if (!replayGuard.accept(message.id, message.timestamp, now())) return refuse(id, "a replayed or stale message");
        if (c.stage == ChannelConnection::Stage::hello) {
            if (message.type != ChannelType::hello) return refuse(id, "a message before the hello");
            // A dialled connection must be answered by the computer that was dialled. An accepted
            // one has no expectation and takes its peer id from the sender whose key opened the
            // hello.
            if (!c.inbound && message.from != c.peerID) return refuse(id, "a hello from another computer than the one dialled");
            if (c.inbound) c.peerID = message.from;
            const auto previous = openByPeer.find(c.peerID);
            const auto replaced = previous == openByPeer.end() ? 0 : previous->second;
            c.stage = ChannelConnection::Stage::open;
            // The new id is entered before the old connection is closed. If 7 replaces 3,
            // closed(3) finds 7 under the peer, leaves that entry alone and reports no disconnect.
            // The connected callback still runs again for the same peer.
            openByPeer[c.peerID] = id;
            layer.settle(id);
            const auto peerID = c.peerID;
            if (replaced) layer.close(replaced, "Replaced by a newer connection.");
            // Only the accepting side answers. The dialler sent its hello in connected(), and
            // another one would be refused at the far end as a second hello.
            if (connections.at(id).inbound) write(id, ChannelType::hello, std::nullopt);
            layer.closeWhenSilent(id, kChannelIdleTimeout, "The other computer fell silent.");
            schedulePing(id);
            channelLogger().log("Connected to " + peerID);
            if (callbacks.connected) callbacks.connected(peerID);
            return;
        }
        if (message.from != c.peerID) return refuse(id, "a message from another computer than the connection's");
        if (message.type == ChannelType::hello) return refuse(id, "a second hello");
        // A ping has done its work by arriving: it only keeps the connection from counting as
        // silent.
        if (message.type == ChannelType::ping) return;
        if (callbacks.message) callbacks.message(c.peerID, message);
    }

    // Every end of a connection, whoever ended it.
    void closed(int id, const std::string& why) {
        const auto found = connections.find(id);
        if (found == connections.end()) return;
        // Taken out of the table before any callback or redial runs; dialIfDue() would otherwise
        // still find this connection and return without dialling.
        const auto connection = std::move(found->second);
        connections.erase(found);
        connection.ping.cancel();
        const bool wasOpen = connection.stage == ChannelConnection::Stage::open;
        if (wasOpen) {
            if (const auto current = openByPeer.find(connection.peerID); current != openByPeer.end() && current->second == id)
                openByPeer.erase(current);
            channelLogger().log("Disconnected from " + connection.peerID + ": " + why);
            if (callbacks.disconnected && !openByPeer.contains(connection.peerID)) callbacks.disconnected(connection.peerID);
        }
        // An accepted connection is left for the other side to dial again. A dial that failed
        // after a new announcement is repeated at once, while one that had been open waits the 5
        // s. The delayed call is never cancelled, but dialIfDue() checks afresh whether the
        // channel is active and the peer still announced and paired.
        if (!connection.inbound && active) {
            if (connection.announcedSince && !wasOpen) return dialIfDue(connection.peerID);
            (void)queue.asyncAfter(kChannelRedialDelay, [weak = weak_from_this(), peerID = connection.peerID] {
                if (auto self = weak.lock()) self->dialIfDue(peerID);
            });
        }
    }
};

HostSwapChannel::HostSwapChannel(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState,
                                 Options options)
    : impl_(std::make_shared<Impl>(keys, hostState, std::move(options))) {}

HostSwapChannel::~HostSwapChannel() {
    invalidate();
}

void HostSwapChannel::activate() {
    // The callbacks and this computer's details are collected on the caller's thread, and the
    // start itself is posted. Assigning onMessage or its siblings later has no effect until the
    // next activation, and activating an active channel keeps the callbacks it has.
    Impl::Callbacks callbacks{onPeerConnected, onPeerDisconnected, onMessage, impl_->options.listeningFailed};
    auto hostID = impl_->hostState.currentHostDeviceID();
    const auto& options = impl_->options;
    auto peer = WexCore::HostSwapPairingPeer::currentHostPeer(hostID, options.displayName ? options.displayName() : std::string(),
                                                              options.peerSources);
    impl_->post([callbacks = std::move(callbacks), hostID = std::move(hostID), peer = std::move(peer)](Impl& self) {
        if (self.active) return;
        self.callbacks = callbacks;
        self.start(hostID, peer);
    });
}

void HostSwapChannel::invalidate() {
    impl_->onQueue([&] {
        if (impl_->active) channelLogger().log("Stopped");
        impl_->stop();
        // Emptied on the queue together with the stop, so work that reaches the queue later finds
        // no callback to run.
        impl_->callbacks = {};
    });
    // Called from a callback this already runs on the queue, and it returns without joining the
    // layer's threads.
    if (!impl_->queue.isCurrent()) impl_->layer.joinThreads();
}

bool HostSwapChannel::send(const std::string& peerID, HostSwapChannelMessage::Type type,
                           std::optional<WexCore::HostSwapTransportPayload> payload) {
    return impl_->sendTo(peerID, type, std::move(payload), std::nullopt);
}

bool HostSwapChannel::send(const std::string& peerID, const HostSwapTransferMessage& transfer) {
    return impl_->sendTo(peerID, ChannelType::transfer, std::nullopt, transfer);
}

std::vector<std::string> HostSwapChannel::connectedPeers() const {
    std::vector<std::string> peers;
    impl_->onQueue([&] {
        // Peers still at their hello are left out, and the result is sorted by peer id because the
        // map is.
        for (const auto& [peerID, id] : impl_->openByPeer) peers.push_back(peerID);
    });
    return peers;
}

std::uint16_t HostSwapChannel::port() const {
    std::uint16_t port = 0;
    impl_->onQueue([&] { port = impl_->layer.port(); });
    return port;
}

} // namespace WexUI
