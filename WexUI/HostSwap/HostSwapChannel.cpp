#include "WexUI/HostSwap/HostSwapChannel.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/HostSwap/HostSwapWorkerThreads.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/HostSwap/HostSwapReplayGuard.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"
#include "WexBase/UUID.hpp"

#include <algorithm>
#include <map>
#include <stop_token>

namespace WexUI {

namespace {

using ChannelType = HostSwapChannelMessage::Type;

constexpr std::size_t kChannelUnopenedPerAddress = 4;
constexpr std::size_t kChannelUnopened = 16;
constexpr auto kChannelConnectTimeout = std::chrono::seconds(5);
constexpr auto kChannelHelloTimeout = std::chrono::seconds(10);
constexpr auto kChannelIdleTimeout = std::chrono::seconds(60);
constexpr auto kChannelPingInterval = std::chrono::seconds(20);
constexpr auto kChannelRedialDelay = std::chrono::seconds(5);
constexpr auto kChannelRescanInterval = std::chrono::seconds(15);

const WexFoundation::DiskLog& channelLogger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("Channel");
    return log;
}

// One TCP connection to a paired computer, or one that has still to say
// who it is. Touched on the channel's queue, except `socket` (shared with
// its reading thread).
struct ChannelConnection {
    enum class Stage { connecting, hello, open };

    int id = 0;
    bool inbound = false;
    std::string address; // inbound: the other end's IP address
    Stage stage = Stage::connecting;
    std::shared_ptr<platform::mdns::StreamSocket> socket = std::make_shared<platform::mdns::StreamSocket>();
    std::stop_source connectStop;
    // Outbound: the computer dialled; inbound: the one its hello proved.
    std::string peerID;
    platform::dispatch::WorkItem deadline{[] {}};
    platform::dispatch::WorkItem ping{[] {}};
    // Open: when the last frame came; the idle deadline looks at it.
    platform::dispatch::Clock::TimePoint lastFrame{};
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
    HostSwapWorkerThreads workers;

    struct Callbacks {
        decltype(HostSwapChannel::onPeerConnected) connected;
        decltype(HostSwapChannel::onPeerDisconnected) disconnected;
        decltype(HostSwapChannel::onMessage) message;
    };

    // ---- On the queue ----
    bool active = false;
    Callbacks callbacks;
    std::string hostID;
    std::string instanceName;
    std::shared_ptr<platform::mdns::StreamListener> listener;
    std::uint16_t listenerPort = 0;
    WexBase::Cancellable publication;
    WexBase::Cancellable browsing;
    struct Announced {
        std::string peerID;
        std::vector<platform::mdns::ServiceEndpoint> endpoints;
    };
    std::map<std::string, Announced> announced; // by instance name
    std::map<int, std::shared_ptr<ChannelConnection>> connections;
    std::map<std::string, int> openByPeer; // peer id → its open connection
    int nextConnectionID = 1;
    platform::dispatch::WorkItem rescan{[] {}};
    WexCore::HostSwapReplayGuard replayGuard;

    Impl(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState, Options options)
        : keys(keys), hostState(hostState), options(std::move(options)),
          queue("HostSwapChannel", {.clock = this->options.clock ? &*this->options.clock : nullptr}) {}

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
        instanceName = WexBase::UUID().uuidString();
        try {
            listener = std::make_shared<platform::mdns::StreamListener>(platform::mdns::StreamListener::listenDualStack());
            listenerPort = listener->port();
            workers.spawn([weak = weak_from_this(), listener = listener] {
                try {
                    while (auto stream = listener->accept()) {
                        auto self = weak.lock();
                        if (!self) return;
                        auto socket = std::make_shared<platform::mdns::StreamSocket>(std::move(*stream));
                        self->post([socket](Impl& self) { self.accepted(socket); });
                    }
                } catch (const platform::mdns::ServiceRegistryError& error) {
                    channelLogger().errorLog("Listener failed: " + error.errorDescription());
                }
            });
            auto txt = hostSwapPairingTxtRecord(self);
            markAsHostSwapChannelAnnouncement(txt);
            publication = options.registry->publish({instanceName, options.serviceType, listenerPort, txt});
            std::weak_ptr<Impl> weak = weak_from_this();
            browsing = options.registry->browse(options.serviceType, {
                .found = [weak](const platform::mdns::ResolvedService& service) {
                    if (auto self = weak.lock()) self->post([service](Impl& self) { self.serviceFound(service); });
                },
                .lost = [weak](const std::string& name) {
                    if (auto self = weak.lock()) self->post([name](Impl& self) { self.announced.erase(name); });
                },
                .failed = [](const platform::mdns::ServiceRegistryError& error) { channelLogger().errorLog("Browsing failed: " + error.errorDescription()); },
            });
            scheduleRescan();
            channelLogger().log("Started");
        } catch (const platform::mdns::ServiceRegistryError& error) {
            channelLogger().errorLog("Could not start: " + error.errorDescription());
            stop();
        }
    }

    void stop() {
        active = false;
        publication.cancel();
        browsing.cancel();
        rescan.cancel();
        if (listener) listener->shutdown();
        listener.reset();
        listenerPort = 0;
        for (auto& [id, connection] : connections) end(*connection);
        connections.clear();
        openByPeer.clear();
        announced.clear();
    }

    void scheduleRescan() {
        rescan.cancel();
        rescan = queue.asyncAfter(kChannelRescanInterval, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self || !self->active) return;
            for (const auto& [instance, peer] : self->announced) self->dialIfDue(peer.peerID);
            self->scheduleRescan();
        });
    }

    void serviceFound(const platform::mdns::ResolvedService& service) {
        if (!active || service.instanceName == instanceName || !isHostSwapChannelAnnouncement(service.txt)) return;
        const auto peer = hostSwapPairingPeerFromTxt(service.txt);
        if (!peer || peer->id == hostID || service.endpoints.empty()) return;
        announced[service.instanceName] = {peer->id, service.endpoints};
        for (auto& [id, connection] : connections)
            if (!connection->inbound && connection->peerID == peer->id && connection->stage != ChannelConnection::Stage::open)
                connection->announcedSince = true;
        dialIfDue(peer->id);
    }

    bool isPaired(const std::string& peerID) const {
        const auto paired = keys.pairedMultiHostKeys();
        return std::any_of(paired.begin(), paired.end(), [&](const auto& key) { return key.peerID == peerID; });
    }

    // Of two computers the smaller host id dials, once at a time.
    void dialIfDue(const std::string& peerID) {
        if (!active || !(hostID < peerID)) return;
        for (const auto& [id, connection] : connections)
            if (connection->peerID == peerID) return;
        std::vector<platform::mdns::ServiceEndpoint> endpoints;
        for (const auto& [instance, peer] : announced)
            if (peer.peerID == peerID) endpoints.insert(endpoints.end(), peer.endpoints.begin(), peer.endpoints.end());
        if (endpoints.empty() || !isPaired(peerID)) return;
        auto connection = add(false);
        connection->peerID = peerID;
        arm(*connection, kChannelConnectTimeout, "The other computer could not be reached in time.");
        workers.spawn([weak = weak_from_this(), id = connection->id, endpoints, stop = connection->connectStop.get_token()] {
            std::string failure = "The other computer could not be reached.";
            for (const auto& endpoint : endpoints) {
                try {
                    auto socket = std::make_shared<platform::mdns::StreamSocket>(platform::mdns::StreamSocket::connect(endpoint, stop));
                    if (auto self = weak.lock()) self->post([id, socket](Impl& self) { self.connected(id, socket); });
                    return;
                } catch (const platform::mdns::ServiceRegistryError& error) {
                    failure = error.errorDescription();
                }
            }
            if (auto self = weak.lock()) self->post([id, failure](Impl& self) { self.close(id, failure); });
        });
    }

    // ---- Connections ----
    std::shared_ptr<ChannelConnection> add(bool inbound) {
        auto connection = std::make_shared<ChannelConnection>();
        connection->id = nextConnectionID++;
        connection->inbound = inbound;
        connections.emplace(connection->id, connection);
        return connection;
    }

    std::shared_ptr<ChannelConnection> find(int id) const {
        const auto found = connections.find(id);
        return found == connections.end() ? nullptr : found->second;
    }

    void arm(ChannelConnection& connection, platform::dispatch::Clock::Duration timeout, std::string why) {
        connection.deadline.cancel();
        connection.deadline = queue.asyncAfter(timeout, [weak = weak_from_this(), id = connection.id, why = std::move(why)] {
            if (auto self = weak.lock()) self->close(id, why);
        });
    }

    // Closes an open connection 60 s after its last frame. A frame only
    // notes its time: the deadline, when due, waits on for the rest, so
    // frames never touch the timers.
    void watchSilence(ChannelConnection& connection) {
        connection.lastFrame = queue.clock().now();
        scheduleSilenceCheck(connection, kChannelIdleTimeout);
    }

    void scheduleSilenceCheck(ChannelConnection& connection, platform::dispatch::Clock::Duration after) {
        connection.deadline.cancel();
        connection.deadline = queue.asyncAfter(after, [weak = weak_from_this(), id = connection.id] {
            const auto self = weak.lock();
            const auto connection = self ? self->find(id) : nullptr;
            if (!connection) return;
            const auto silentFor = self->queue.clock().now() - connection->lastFrame;
            if (silentFor >= kChannelIdleTimeout) return self->close(id, "The other computer fell silent.");
            self->scheduleSilenceCheck(*connection, kChannelIdleTimeout - silentFor);
        });
    }

    void schedulePing(ChannelConnection& connection) {
        connection.ping.cancel();
        connection.ping = queue.asyncAfter(kChannelPingInterval, [weak = weak_from_this(), id = connection.id] {
            auto self = weak.lock();
            if (!self) return;
            if (const auto connection = self->find(id)) {
                self->write(*connection, ChannelType::ping, std::nullopt);
                self->schedulePing(*connection);
            }
        });
    }

    void read(const std::shared_ptr<ChannelConnection>& connection) {
        workers.spawn([weak = weak_from_this(), socket = connection->socket, id = connection->id] {
            HostSwapPairingFrameReader reader;
            std::string ending = "The other computer closed the connection.";
            try {
                std::uint8_t buffer[4096];
                while (const auto count = socket->read(buffer, sizeof buffer)) {
                    reader.append(buffer, count);
                    while (auto frame = reader.nextFrame()) {
                        auto self = weak.lock();
                        if (!self) return;
                        // Waited for, not posted: an idle queue runs it on this thread, without a wake-up.
                        self->queue.sync([&] { self->received(id, *frame); });
                    }
                }
            } catch (const std::exception& error) {
                ending = std::string("Refused: ") + error.what();
            }
            if (auto self = weak.lock()) self->post([id, ending](Impl& self) { self.close(id, ending); });
        });
    }

    void accepted(const std::shared_ptr<platform::mdns::StreamSocket>& socket) {
        const auto address = socket->peerAddress();
        if (!active || address.empty()) return socket->shutdown();
        makeRoomForUnopened(address);
        auto connection = add(true);
        connection->socket = socket;
        connection->address = address;
        connection->stage = ChannelConnection::Stage::hello;
        arm(*connection, kChannelHelloTimeout, "The other computer did not say who it is in time.");
        read(connection);
    }

    // An inbound connection that has not opened holds nothing: over a
    // limit, the oldest such one (of that address, else of all) goes.
    void makeRoomForUnopened(const std::string& address) {
        std::vector<int> fromAddress, all;
        for (const auto& [id, connection] : connections) {
            if (!connection->inbound || connection->stage == ChannelConnection::Stage::open) continue;
            all.push_back(id);
            if (connection->address == address) fromAddress.push_back(id);
        }
        if (fromAddress.size() >= kChannelUnopenedPerAddress) close(fromAddress.front(), "Displaced by a newer connection.");
        else if (all.size() >= kChannelUnopened) close(all.front(), "Displaced by a newer connection.");
    }

    void connected(int id, const std::shared_ptr<platform::mdns::StreamSocket>& socket) {
        const auto connection = find(id);
        if (!connection) return socket->shutdown();
        connection->socket = socket;
        connection->stage = ChannelConnection::Stage::hello;
        arm(*connection, kChannelHelloTimeout, "The other computer did not answer in time.");
        read(connection);
        write(*connection, ChannelType::hello, std::nullopt);
    }

    bool write(ChannelConnection& connection, ChannelType type, std::optional<WexCore::HostSwapTransportPayload> payload,
               std::optional<HostSwapTransferMessage> transfer = std::nullopt) {
        auto message = HostSwapChannelMessage::make(type, hostID, connection.peerID, now().secondsSinceReferenceDate);
        message.payload = std::move(payload);
        message.transfer = std::move(transfer);
        try {
            connection.socket->writeAll(message.sealedFrame(keys));
            return true;
        } catch (const std::exception& error) {
            channelLogger().warningLog(std::string("Could not send to ") + connection.peerID + ": " + error.what());
            // The reading thread sees the broken connection and closes it.
            connection.socket->shutdown();
            return false;
        }
    }

    // From any thread: to the peer's open connection, if any.
    bool sendTo(const std::string& peerID, ChannelType type, std::optional<WexCore::HostSwapTransportPayload> payload,
                std::optional<HostSwapTransferMessage> transfer) {
        bool sent = false;
        onQueue([&] {
            const auto open = openByPeer.find(peerID);
            if (!active || open == openByPeer.end()) return;
            if (const auto connection = find(open->second))
                sent = write(*connection, type, std::move(payload), std::move(transfer));
        });
        return sent;
    }

    void refuse(int id, const std::string& why) {
        channelLogger().warningLog("Refused a frame: " + why);
        close(id, why);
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
        if (!replayGuard.accept(message.id, message.timestamp, now())) return refuse(id, "a replayed or stale message");
        if (c.stage == ChannelConnection::Stage::hello) {
            if (message.type != ChannelType::hello) return refuse(id, "a message before the hello");
            if (!c.inbound && message.from != c.peerID) return refuse(id, "a hello from another computer than the one dialled");
            if (c.inbound) c.peerID = message.from;
            const auto previous = openByPeer.find(c.peerID);
            const auto replaced = previous == openByPeer.end() ? 0 : previous->second;
            c.stage = ChannelConnection::Stage::open;
            openByPeer[c.peerID] = id;
            if (replaced) close(replaced, "Replaced by a newer connection.");
            if (c.inbound) write(c, ChannelType::hello, std::nullopt);
            watchSilence(c);
            schedulePing(c);
            channelLogger().log("Connected to " + c.peerID);
            if (callbacks.connected) callbacks.connected(c.peerID);
            return;
        }
        if (message.from != c.peerID) return refuse(id, "a message from another computer than the connection's");
        if (message.type == ChannelType::hello) return refuse(id, "a second hello");
        c.lastFrame = queue.clock().now();
        if (message.type == ChannelType::ping) return;
        if (callbacks.message) callbacks.message(c.peerID, message);
    }

    void end(ChannelConnection& connection) {
        connection.deadline.cancel();
        connection.ping.cancel();
        connection.connectStop.request_stop();
        connection.socket->shutdown();
    }

    void close(int id, const std::string& why) {
        const auto connection = find(id);
        if (!connection) return;
        connections.erase(id);
        end(*connection);
        const bool wasOpen = connection->stage == ChannelConnection::Stage::open;
        if (wasOpen) {
            if (const auto current = openByPeer.find(connection->peerID); current != openByPeer.end() && current->second == id)
                openByPeer.erase(current);
            channelLogger().log("Disconnected from " + connection->peerID + ": " + why);
            if (callbacks.disconnected && !openByPeer.contains(connection->peerID)) callbacks.disconnected(connection->peerID);
        }
        if (!connection->inbound && active) {
            if (connection->announcedSince && !wasOpen) return dialIfDue(connection->peerID);
            (void)queue.asyncAfter(kChannelRedialDelay, [weak = weak_from_this(), peerID = connection->peerID] {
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
    Impl::Callbacks callbacks{onPeerConnected, onPeerDisconnected, onMessage};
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
        impl_->callbacks = {};
    });
    if (!impl_->queue.isCurrent()) impl_->workers.joinAll();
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
        for (const auto& [peerID, id] : impl_->openByPeer) peers.push_back(peerID);
    });
    return peers;
}

std::uint16_t HostSwapChannel::port() const {
    std::uint16_t port = 0;
    impl_->onQueue([&] { port = impl_->listenerPort; });
    return port;
}

} // namespace WexUI
