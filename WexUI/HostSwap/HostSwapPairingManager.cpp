/*
 * Discovers other computers over mDNS, connects to one or accepts its connection, and runs a
 * pairing exchange in which both users are asked about a verification code. Public calls hop onto
 * one dispatch queue, which owns the changing state. The messages run invite, response, reveal,
 * accepted, then a sealed record from the inviter and one from the invitee, each acknowledged. A
 * connection's stage and flags decide which message may come next, and one out of place closes the
 * connection. activate() must run before sendInvitation(), and invalidate() ends discovery and its
 * connections.
 */
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"

#include "WexUI/HostSwap/HostSwapConnectionLayer.hpp"
#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/HostSwap/HostSwapPairingHandshake.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mdns/ServiceRegistry.hpp"
#include "WexBase/UUID.hpp"

#include <map>

namespace WexUI {

namespace {

using namespace std::chrono_literals;
using WexCore::HostSwapPairingHandshake;
using WexCore::HostSwapPairingInvitation;
using WexCore::HostSwapPairingPeer;
using Message = HostSwapPairingMessage;
using Type = HostSwapPairingMessage::Type;
using Response = HostSwapPairingLocalResponse;
using platform::mdns::ServiceRegistryError;

// Inbound connections from one address, and from all together (threads and
// descriptors stay bounded); one computer keeping connections open cannot
// hold off another.
constexpr HostSwapConnectionLayer::Limits kInboundLimits{.perAddress = 4, .total = 64};
// Dialing has its own limit; the other three are chosen by arm() from the stage. The invitee's 10
// seconds start when its connection is accepted and cover everything up to the reveal, while a
// wait for either user gets 120 seconds.
constexpr auto kConnectTimeout = 5s;
constexpr auto kHandshakeTimeout = 10s;
constexpr auto kAnswerTimeout = 120s;
constexpr auto kIdleTimeout = 30s;

// Built on first use; a function-local static is initialized once even if several threads get here
// together.
const WexFoundation::DiskLog& logger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("Pairing");
    return log;
}

// The general failed kind leaves the switch and keeps the registry's own error text, while the two
// specific kinds map to failures of their own.
HostSwapPairingTransportFailure failureFor(const ServiceRegistryError& error) {
    switch (error.kind()) {
    case ServiceRegistryError::Kind::daemonUnavailable: return HostSwapPairingTransportFailure::localNetworkUnavailable();
    case ServiceRegistryError::Kind::invalidServiceType: return HostSwapPairingTransportFailure::invalidConfiguration({"serviceType"});
    case ServiceRegistryError::Kind::failed: break;
    }
    return HostSwapPairingTransportFailure::discoveryFailed(error.errorDescription());
}

} // namespace

// One connection (by its id in the layer) and the exchange it carries.
// Touched on the manager's queue.
struct Connection {
    // An inviter that succeeds goes connecting, handshake, awaitingPeer, awaitingUser,
    // awaitingPeer, done. An invitee is accepted straight into handshake, then goes awaitingUser,
    // awaitingPeer, done. A refusal by this user leads from awaitingUser to done.
    enum class Stage { connecting, handshake, awaitingUser, awaitingPeer, done };

    int id = 0;
    bool inbound = false;
    // The other end's IP address (inbound connections).
    std::string address;
    Stage stage = Stage::connecting;
    // The highest id taken from the other side, kept apart from nextID, which numbers our own
    // messages. After id 1 has been read, another 1 is refused and 2 is taken.
    std::int64_t lastReceivedID = 0;
    // Null until the inviter is connected or the invitee takes an invitation, which is how
    // handle() tells that an invitation already came.
    std::unique_ptr<HostSwapPairingHandshake> handshake;
    std::string invitationID;
    // For an inviter this is the discovered peer; for an invitee it is what the invitation claims.
    // While it is empty, closed() has nobody to report a failure about.
    std::optional<HostSwapPairingPeer> peer;
    std::int64_t nextID = 1;
    // Keyed by the id of the message sent. An entry stays until its acknowledgement arrives, so an
    // empty map means that nothing is outstanding, which received() requires before it closes a
    // finished exchange.
    std::map<std::int64_t, std::function<void()>> onAcknowledged;
    bool userAsked = false;    // onInvitationReceived was called for it
    bool sentAcceptance = false; // invitee: the plain acceptance went out
    // Used by both roles: the inviter may take a record only after sending its own, the invitee
    // only before.
    bool sentRecord = false;
};

struct HostSwapPairingManager::Impl : std::enable_shared_from_this<HostSwapPairingManager::Impl> {
    // Both references must outlive this object. The member order matters too: the queue takes a
    // pointer into options and the layer takes the queue, so each must be constructed before the
    // one that uses it and destroyed after it.
    WexCore::HostSwapEncryptionProvider& keys;
    const WexCore::HostSwapHostStateProvider& hostState;
    Options options;
    platform::dispatch::DispatchQueue queue;

    // The callbacks, copied at activate().
    struct Callbacks {
        decltype(HostSwapPairingManager::onPeerFound) peerFound;
        decltype(HostSwapPairingManager::onPeerLost) peerLost;
        decltype(HostSwapPairingManager::onInvitationReceived) invitationReceived;
        decltype(HostSwapPairingManager::onRemoteAcceptance) remoteAcceptance;
        decltype(HostSwapPairingManager::onRemoteRejection) remoteRejection;
        decltype(HostSwapPairingManager::onLocalResponseDelivered) localResponseDelivered;
        decltype(HostSwapPairingManager::onTransportFailure) transportFailure;
        decltype(HostSwapPairingManager::onMessageDeliveryFailure) messageDeliveryFailure;
        decltype(HostSwapPairingManager::onVerificationCode) verificationCode;
    };

    // ---- On the queue ----
    bool active = false;
    Callbacks callbacks;
    std::string hostID;
    HostSwapPairingPeer self;
    std::string instanceName;
    HostSwapConnectionLayer layer;
    WexBase::Cancellable browsing;
    struct KnownPeer {
        HostSwapPairingPeer peer;
        std::vector<platform::mdns::ServiceEndpoint> endpoints;
    };
    std::map<std::string, KnownPeer> peers;            // by peer id
    // Several instance names may lead to the same peer id; the peer is lost only when the last of
    // them goes.
    std::map<std::string, std::string> peerByInstance; // instance name → peer id
    std::map<int, std::shared_ptr<Connection>> connections; // by the layer's id
    // This computer's answers by invitation id, for a resent invitation.
    std::map<std::string, Response> answers;

    // The clock pointer must come from this->options, the member. The plain name options is the
    // parameter, which has already been moved from by then.
    Impl(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState, Options options)
        : keys(keys), hostState(hostState), options(std::move(options)),
          queue("HostSwapPairingManager", {.clock = this->options.clock ? &*this->options.clock : nullptr}),
          layer(queue, logger(), kInboundLimits) {}

    // Runs work on the queue and waits, or at once when already there.
    void onQueue(const std::function<void()>& work) {
        // A synchronous call from the queue to itself would wait for itself forever, so work asked
        // for inside a callback runs directly.
        if (queue.isCurrent()) work();
        else queue.sync(work);
    }

    // ---- Discovery ----
    // hostID and self come from the caller's thread: the host-state provider
    // and the display name belong to it.
    void start(std::string ownHostID, HostSwapPairingPeer ownPeer) {
        if (active) return;
        // Set before anything can fail, because failTransport() does nothing while inactive. A
        // start that fails halfway is therefore torn down and reported like a later failure.
        active = true;
        hostID = std::move(ownHostID);
        self = std::move(ownPeer);
        // A new name for each start, by which serviceFound() recognizes this computer's own
        // announcement.
        instanceName = WexBase::UUID().uuidString();
        try {
            if (!platform::mdns::isValidServiceType(options.serviceType))
                return failTransport(HostSwapPairingTransportFailure::invalidConfiguration({"serviceType"}));
            // The layer and the browse callbacks are held by this object, directly or through what
            // it started, so they get weak pointers; strong ones could keep it alive in a cycle.
            const std::weak_ptr<Impl> weak = weak_from_this();
            layer.events = {
                .accepted = HostSwapConnectionLayer::forwarding(weak, &Impl::accepted),
                .connected = HostSwapConnectionLayer::forwarding(weak, &Impl::connected),
                .frame = HostSwapConnectionLayer::forwarding(weak, &Impl::receivedFrame),
                .closed = HostSwapConnectionLayer::forwarding(weak, &Impl::closed),
                .listeningFailed = HostSwapConnectionLayer::forwarding(weak, &Impl::listeningFailed),
            };
            layer.start(options.registry, {instanceName, options.serviceType, 0, hostSwapPairingTxtRecord(self)});
            // These callbacks do not touch the state themselves but post to the queue. The pointer
            // is locked again there, since the object may go away between posting and running.
            browsing = options.registry->browse(options.serviceType, {
                .found = [weak](const platform::mdns::ResolvedService& service) {
                    if (auto self = weak.lock()) self->queue.async([weak, service] {
                        if (auto self = weak.lock()) self->serviceFound(service);
                    });
                },
                .lost = [weak](const std::string& name) {
                    if (auto self = weak.lock()) self->queue.async([weak, name] {
                        if (auto self = weak.lock()) self->serviceLost(name);
                    });
                },
                .failed = [weak](const ServiceRegistryError& error) {
                    if (auto self = weak.lock()) self->queue.async([weak, error] {
                        if (auto self = weak.lock()) self->failTransport(failureFor(error));
                    });
                },
            });
            logger().log("Discovery started");
        } catch (const ServiceRegistryError& error) {
            failTransport(failureFor(error));
        }
    }

    void stop() {
        // Cleared first, so that a discovery result or failure still waiting on the queue is
        // ignored when it runs. The answers map is not cleared: a refusal can still be repeated
        // after a restart of the same manager.
        active = false;
        layer.stop();
        browsing.cancel();
        connections.clear();
        peers.clear();
        peerByInstance.clear();
    }

    void listeningFailed(const std::string& error) {
        failTransport(HostSwapPairingTransportFailure::discoveryFailed(error));
    }

    void failTransport(const HostSwapPairingTransportFailure& failure) {
        // Of several failures only the first is reported, because stop() clears the flag tested
        // here. The callback runs last and finds discovery already stopped.
        if (!active) return;
        stop();
        logger().errorLog("Transport failed: " + failure.description());
        if (callbacks.transportFailure) callbacks.transportFailure(failure);
    }

    void serviceFound(const platform::mdns::ResolvedService& service) {
        // Skips results that arrive after a stop, this computer's own announcement, and
        // announcements of the Host Swap channel, which are not pairing offers.
        if (!active || service.instanceName == instanceName || isHostSwapChannelAnnouncement(service.txt)) return;
        const auto peer = hostSwapPairingPeerFromTxt(service.txt);
        if (!peer || peer->id == hostID || service.endpoints.empty()) return;
        // One instance name can change its owner. If name N stood for peer A and now carries peer
        // B, A's claim to N is dropped first, and A is reported lost unless another name still
        // announces it. A repeated announcement of the same peer only refreshes its details and
        // endpoints.
        if (const auto previous = peerByInstance.find(service.instanceName);
            previous != peerByInstance.end() && previous->second != peer->id)
            serviceLost(service.instanceName);
        peerByInstance[service.instanceName] = peer->id;
        peers[peer->id] = {*peer, service.endpoints};
        if (callbacks.peerFound) callbacks.peerFound(*peer);
    }

    void serviceLost(const std::string& name) {
        const auto found = peerByInstance.find(name);
        if (found == peerByInstance.end()) return;
        const auto peerID = found->second;
        // Removed before the search below, so that the search finds other names only. With N1 and
        // N2 both leading to A, losing N1 keeps A; losing N2 afterwards reports it lost.
        peerByInstance.erase(found);
        for (const auto& [instance, id] : peerByInstance)
            if (id == peerID) return; // still announced under another name
        peers.erase(peerID);
        if (callbacks.peerLost) callbacks.peerLost(peerID);
    }

    // ---- Connections ----
    std::shared_ptr<Connection> add(int id, bool inbound) {
        auto connection = std::make_shared<Connection>();
        connection->id = id;
        connection->inbound = inbound;
        connections.emplace(id, connection);
        return connection;
    }

    // Moves the exchange to a stage and sets that stage's time limit in one step, so that the two
    // cannot drift apart. Stages without a case of their own, awaitingUser and awaitingPeer, get
    // the 120 seconds.
    void arm(Connection& connection, Connection::Stage stage) {
        connection.stage = stage;
        const auto timeout = stage == Connection::Stage::handshake ? std::chrono::nanoseconds(kHandshakeTimeout)
                             : stage == Connection::Stage::done    ? std::chrono::nanoseconds(kIdleTimeout)
                                                                   : std::chrono::nanoseconds(kAnswerTimeout);
        layer.arm(connection.id, timeout, "The other computer did not answer in time.");
    }

    void accepted(int id) {
        const auto connection = add(id, true);
        connection->address = layer.address(id);
        arm(*connection, Connection::Stage::handshake);
    }

    void receivedFrame(int id, const WexBase::Data& frame) {
        const auto connection = find(id);
        // The connection may have ended while its frame was on the way; such a frame is dropped.
        if (!connection) return;
        HostSwapPairingMessage message;
        try {
            // Works on the connection's own counter, so ids on one connection say nothing about
            // those on another. A payload that does not decode, or an id that does not rise, ends
            // the connection.
            message = HostSwapPairingFrameReader::decodeInOrder(frame, connection->lastReceivedID);
        } catch (const std::exception& error) {
            return refuse(id, error.what());
        }
        received(id, message);
    }

    std::string invite(const HostSwapPairingPeer& peer) {
        if (!active) throw WexBase::Error("Host Swap discovery is not running.");
        // The caller's peer serves only as a key: the endpoints and details used are the last ones
        // discovered, and a peer that has been lost since cannot be invited.
        const auto known = peers.find(peer.id);
        if (known == peers.end()) throw WexBase::Error("The other computer is no longer available.");
        const int id = layer.dial(known->second.endpoints, kConnectTimeout, "The other computer did not answer in time.");
        auto connection = add(id, false);
        // The invitation gets its id before the connection is up, so that the caller can match
        // later callbacks to it. connected() sends it under this id.
        connection->invitationID = WexBase::UUID().uuidString();
        connection->peer = known->second.peer;
        logger().log("Invitation " + connection->invitationID + " to " + peer.id);
        return connection->invitationID;
    }

    void connected(int id) {
        const auto connection = find(id);
        if (!connection) return;
        arm(*connection, Connection::Stage::handshake);
        // The first message carries only a commitment; the key and nonce themselves follow in the
        // reveal, after the invitee has sent its own.
        connection->handshake = std::make_unique<HostSwapPairingHandshake>(HostSwapPairingHandshake::Role::inviter, keys);
        send(*connection, {.type = Type::invite, .invitationID = connection->invitationID, .peer = self,
                           .commitment = connection->handshake->commitment()});
    }

    std::shared_ptr<Connection> find(int id) {
        const auto found = connections.find(id);
        return found == connections.end() ? nullptr : found->second;
    }

    // Sends a message; `acknowledged` runs when the other side acknowledges it.
    void send(Connection& connection, Message message, std::function<void()> acknowledged = {}) {
        // Acknowledgements use up ids as well, since the other side demands rising ids of them
        // too. If an invite took 1 and an acknowledgement 2, the next message is 3.
        message.msgID = connection.nextID++;
        // Every message but an acknowledgement expects one.
        if (message.type != Type::ack) connection.onAcknowledged[message.msgID] = acknowledged ? std::move(acknowledged) : [] {};
        (void)layer.write(connection.id, message.frame()); // a broken connection ends through its reader
    }

    void close(int id, const std::string& why) { layer.close(id, why); }
    // A connection that broke the protocol: logged as refused.
    void refuse(int id, const std::string& why) { layer.close(id, why, true); }

    // Every end of a connection. An exchange that the controller knows
    // about and that did not finish is a delivery failure.
    void closed(int id, const std::string& why) {
        const auto found = connections.find(id);
        if (found == connections.end()) return;
        const auto connection = found->second;
        // Taken out before anything is reported, so a callback no longer finds this connection.
        connections.erase(found);
        // The controller knows of every invitation it sent, but of an inbound one only once the
        // user was asked. An inbound connection that drops before the reveal therefore ends
        // without a report.
        const bool known = !connection->inbound || connection->userAsked;
        if (connection->stage == Connection::Stage::done || !known || !connection->peer) return;
        logger().warningLog("Invitation " + connection->invitationID + " ended: " + why);
        if (callbacks.messageDeliveryFailure)
            callbacks.messageDeliveryFailure(connection->peer->id, connection->invitationID, WexBase::Error(why));
    }

    void finish(Connection& connection) {
        // Does not close: a last message may still await its acknowledgement. received() closes
        // the connection once there is none, and the 30 seconds of the done stage bound that wait.
        arm(connection, Connection::Stage::done);
    }

    // ---- The exchange ----
    void received(int id, const Message& message) {
        // The shared pointer keeps the connection alive through this call, even if handling the
        // message removes it from the map.
        const auto connection = find(id);
        if (!connection) return;
        if (message.type == Type::ack) {
            const auto found = connection->onAcknowledged.find(message.acknowledgedID);
            if (found == connection->onAcknowledged.end()) return refuse(id, "An acknowledgement of no message.");
            // Moved out and erased before it runs, so that the same acknowledgement cannot run it
            // twice and the check at the end no longer counts it.
            auto acknowledged = std::move(found->second);
            connection->onAcknowledged.erase(found);
            acknowledged();
        } else {
            // Goes out before the message is handled, so the other side sees it ahead of any
            // reply. An acknowledgement thus means that the message arrived, not that it was
            // accepted.
            send(*connection, {.type = Type::ack, .acknowledgedID = message.msgID});
            try {
                if (!handle(connection, message))
                    return refuse(id, std::string("Unexpected pairing message: ") + typeName(message.type) + ".");
            } catch (const std::exception& error) {
                return refuse(id, error.what());
            }
        }
        // A finished exchange closes once nothing more is to be acknowledged.
        if (connection->stage == Connection::Stage::done && connection->onAcknowledged.empty()) close(id, "finished");
    }

    // False for a message that does not belong where the exchange stands.
    bool handle(const std::shared_ptr<Connection>& connection, const Message& message) {
        auto& c = *connection;
        // An invitation is exempt because it is what gives an inbound connection its id; every
        // later message must name the same one.
        if (message.type != Type::invite && message.invitationID != c.invitationID) return false;
        switch (message.type) {
        case Type::invite: {
            // Only the dialed side takes invitations, and one whose handshake has begun takes no
            // other.
            if (!c.inbound || c.handshake) return false;
            if (message.peerNameTooLong) {
                // Refused as the user's refusal would be, without asking.
                c.invitationID = message.invitationID;
                layer.settle(c.id);
                finish(c);
                send(c, {.type = Type::rejected, .invitationID = c.invitationID});
                return true;
            }
            if (message.peer->id == hostID) return false;
            // One pending invitation per peer and address, the last: a
            // claimed id is only a name until both users compared the code,
            // so an earlier claimant (a stranger on the peer's address, or
            // the peer's own attempt it gave up on) gives way. Another
            // address naming the same id runs beside it.
            std::vector<int> replaced;
            // Collected first and refused afterwards, because closed() erases from this map and
            // must not do so while the loop walks it.
            for (const auto& [id, other] : connections)
                if (other != connection && other->inbound && other->address == c.address && other->peer &&
                    other->peer->id == message.peer->id && other->stage != Connection::Stage::done)
                    replaced.push_back(id);
            // If the user had already been asked about the earlier invitation, closed() reports it
            // as a delivery failure.
            for (const int id : replaced) refuse(id, "Replaced by a newer invitation naming the same computer.");
            layer.settle(c.id);
            c.invitationID = message.invitationID;
            c.peer = message.peer;
            c.handshake = std::make_unique<HostSwapPairingHandshake>(HostSwapPairingHandshake::Role::invitee, keys);
            // The commitment is handed over before our share is produced; the reveal that comes
            // later is given to the same handshake.
            c.handshake->receiveCommitment(message.commitment);
            const auto share = c.handshake->response();
            send(c, {.type = Type::response, .invitationID = c.invitationID, .peer = self, .publicKey = share.publicKey, .nonce = share.nonce});
            return true;
        }
        case Type::response: {
            // The answer must come from the peer that was invited, and only once: the stage moves
            // on to awaitingPeer below, so a second response is refused.
            if (c.inbound || !c.handshake || c.stage != Connection::Stage::handshake || message.peer->id != c.peer->id) return false;
            c.handshake->receiveResponse({message.publicKey, message.nonce});
            const auto reveal = c.handshake->reveal();
            send(c, {.type = Type::reveal, .invitationID = c.invitationID, .publicKey = reveal.publicKey, .nonce = reveal.nonce});
            arm(c, Connection::Stage::awaitingPeer);
            showCode(c);
            return true;
        }
        case Type::reveal:
            // asking the user moves the stage on, so a second reveal on this connection is
            // refused.
            if (!c.inbound || !c.handshake || c.stage != Connection::Stage::handshake) return false;
            c.handshake->receiveReveal({message.publicKey, message.nonce});
            showCode(c);
            askUser(connection);
            return true;
        case Type::accepted:
            // The inviter is back in awaitingPeer after its user accepts, so the stage alone would
            // let a second acceptance ask again; userAsked prevents that.
            if (c.inbound || c.stage != Connection::Stage::awaitingPeer || c.userAsked) return false;
            askUser(connection); // the confirmation round
            return true;
        case Type::rejected: {
            // Covers an inviter still waiting for the invitee's answer and either side waiting
            // after its own acceptance. A refusal at any other stage breaks the protocol.
            if (c.stage != Connection::Stage::awaitingPeer) return false;
            const auto peer = *c.peer;
            finish(c);
            // A superseded invitation is no refusal: the other computer
            // presents ours instead, which arrives on its own connection.
            if (message.superseded) logger().log("Invitation " + c.invitationID + " crossed the other computer's");
            else if (callbacks.remoteRejection) callbacks.remoteRejection(c.invitationID, peer);
            return true;
        }
        case Type::record: return receiveRecord(c, message);
        case Type::ack: break;
        }
        return false;
    }

    void showCode(Connection& c) {
        // Called on both sides once the key exchange is complete: by the inviter after the
        // response, by the invitee after the reveal and just before its user is asked.
        if (callbacks.verificationCode) callbacks.verificationCode(c.invitationID, c.peer->id, c.handshake->verificationCode());
    }

    void askUser(const std::shared_ptr<Connection>& connection) {
        // The stage changes before the callback runs, because answer() accepts a reply only in
        // awaitingUser.
        arm(*connection, Connection::Stage::awaitingUser);
        connection->userAsked = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        // The reply holds the connection's id instead of the connection, and posts to the queue,
        // so it can come from another thread or after the exchange has ended.
        Reply reply = [weak, id = connection->id](Response response) {
            if (auto self = weak.lock()) self->queue.async([weak, id, response] {
                if (auto self = weak.lock()) self->answer(id, response);
            });
        };
        if (callbacks.invitationReceived) callbacks.invitationReceived(connection->invitationID, *connection->peer, std::move(reply));
    }

    void answer(int id, Response response) {
        const auto connection = find(id);
        // Late and repeated replies stop here. After a first accept the stage is awaitingPeer, so
        // a second reply changes nothing.
        if (!connection || connection->stage != Connection::Stage::awaitingUser) return;
        auto& c = *connection;
        if (response == Response::automaticAnswer) {
            // Only a refusal is repeated: an acceptance stands for the code
            // the user saw, which a new connection does not have.
            const auto given = answers.find(c.invitationID);
            if (given == answers.end() || given->second == Response::accept)
                return close(id, "An acceptance is never repeated automatically.");
            response = given->second;
        }
        // Copied because the delivery callback runs when the acknowledgement arrives, and must not
        // depend on the connection's fields.
        const auto peer = *c.peer;
        const auto invitationID = c.invitationID;
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto delivered = [weak, peer, invitationID](Response delivered) {
            return [weak, peer, invitationID, delivered] {
                if (auto self = weak.lock(); self && self->callbacks.localResponseDelivered)
                    self->callbacks.localResponseDelivered(invitationID, peer, delivered);
            };
        };
        // Only answers the user can give are remembered. A superseded invitation is not, so a
        // resent one does not repeat that answer.
        if (response == Response::accept || response == Response::reject || response == Response::dismiss)
            answers[invitationID] = response;
        switch (response) {
        case Response::accept:
            // Comes before this side seals or opens any record: the inviter seals just below, and
            // the invitee may open one only once sentAcceptance is set.
            c.handshake->confirm();
            arm(c, Connection::Stage::awaitingPeer);
            if (c.inbound) {
                c.sentAcceptance = true;
                send(c, {.type = Type::accepted, .invitationID = invitationID}, delivered(response));
            } else {
                sendRecord(c, delivered(response));
            }
            return;
        case Response::acceptAutomatically:
            return close(id, "Pairing is never accepted automatically.");
        case Response::reject:
        case Response::dismiss:
        case Response::alternateAutomaticAnswer:
        case Response::automaticAnswer:
            // Finishing first is fine because send() registers a pending acknowledgement, which
            // keeps the connection open until the refusal has arrived or the time runs out.
            // automaticAnswer was replaced above by the refusal it repeats, so that label only
            // completes the switch.
            finish(c);
            send(c, {.type = Type::rejected, .invitationID = invitationID, .superseded = response == Response::alternateAutomaticAnswer},
                 delivered(response));
            return;
        }
    }

    // Seals this computer's record under the connection's handshake just
    // before it goes, so the seal is always fresh.
    void sendRecord(Connection& c, std::function<void()> acknowledged) {
        c.sentRecord = true;
        const auto sealed = c.handshake->sealInvitation(c.invitationID, self, HostSwapPairingInvitation::Action::accept);
        send(c, {.type = Type::record, .invitationID = c.invitationID, .sealed = sealed}, std::move(acknowledged));
    }

    bool receiveRecord(Connection& c, const Message& message) {
        // The inviter's record comes first. The invitee takes it after accepting and before
        // sending its own; the inviter takes the invitee's only after sending its own. A second
        // record fails on sentRecord for the invitee and on the done stage for the inviter.
        const bool inviteeReady = c.inbound && c.sentAcceptance && !c.sentRecord;
        const bool inviterReady = !c.inbound && c.sentRecord;
        if (c.stage != Connection::Stage::awaitingPeer || !(inviteeReady || inviterReady)) return false;
        // Opening stores the other side's key; it refuses a record that
        // is not this handshake's, is stale or is replayed.
        const auto invitation = c.handshake->openInvitation(message.sealed);
        // The contents must name this invitation, the peer this connection belongs to, and an
        // acceptance. The throw reaches received(), which refuses the connection.
        if (invitation.id != c.invitationID || invitation.sender.id != c.peer->id ||
            invitation.action != HostSwapPairingInvitation::Action::accept)
            throw WexCore::HostSwapPairingRefused("The sealed record does not match the invitation.");
        const auto peer = *c.peer;
        const auto invitationID = c.invitationID;
        // For the inviter this is the last message, so pairing is complete here; the invitee still
        // owes its own record.
        if (inviterReady) {
            finish(c);
            logger().log("Paired through invitation " + invitationID);
            if (callbacks.remoteAcceptance) callbacks.remoteAcceptance(invitationID, peer);
            return true;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        const int id = c.id;
        // The invitee counts as paired only when its record is acknowledged. The connection is
        // looked up again by id because it may have ended by then; finishing it lets received()
        // close it right after this callback.
        sendRecord(c, [weak, id, peer, invitationID] {
            auto self = weak.lock();
            if (!self) return;
            if (const auto connection = self->find(id)) self->finish(*connection);
            logger().log("Paired through invitation " + invitationID);
            if (self->callbacks.localResponseDelivered) self->callbacks.localResponseDelivered(invitationID, peer, Response::accept);
        });
        return true;
    }

};

HostSwapPairingManager::HostSwapPairingManager(WexCore::HostSwapEncryptionProvider& keyProvider,
                                               const WexCore::HostSwapHostStateProvider& hostStateProvider, Options options)
    : impl_(std::make_shared<Impl>(keyProvider, hostStateProvider, std::move(options))) {}

HostSwapPairingManager::~HostSwapPairingManager() {
    // Stops discovery and clears the callbacks before the object they belong to is gone.
    invalidate();
}

void HostSwapPairingManager::activate() {
    // The callbacks must be set before this call: later changes reach the queue only through
    // another activation. While discovery runs, a further activate() is ignored along with its
    // copies, so invalidate() has to come first.
    Impl::Callbacks callbacks{onPeerFound, onPeerLost, onInvitationReceived, onRemoteAcceptance, onRemoteRejection,
                              onLocalResponseDelivered, onTransportFailure, onMessageDeliveryFailure, onVerificationCode};
    auto hostID = impl_->hostState.currentHostDeviceID();
    const auto& options = impl_->options;
    auto peer = HostSwapPairingPeer::currentHostPeer(hostID, options.displayName ? options.displayName() : std::string(), options.peerSources);
    // Returns before discovery has started; a failure to start arrives through the transport
    // failure callback. The weak pointer lets the manager be destroyed while this is still queued.
    impl_->queue.async([weak = std::weak_ptr<Impl>(impl_), callbacks = std::move(callbacks), hostID = std::move(hostID),
                        peer = std::move(peer)] {
        auto self = weak.lock();
        if (!self || self->active) return;
        self->callbacks = callbacks;
        self->start(hostID, peer);
    });
}

void HostSwapPairingManager::invalidate(const std::optional<std::string>& reason) {
    impl_->onQueue([&] {
        if (impl_->active) logger().log("Discovery stopped" + (reason ? ": " + *reason : std::string()));
        impl_->stop();
        // Dropped after stop(), so that work still queued finds no callback to call.
        impl_->callbacks = {};
    });
    // Waiting for the threads on the queue would block the queue itself, so a call made from a
    // callback skips it.
    if (!impl_->queue.isCurrent()) impl_->layer.joinThreads();
}

std::string HostSwapPairingManager::sendInvitation(const WexCore::HostSwapPairingPeer& peer) {
    std::string id;
    // Waits for the queue, so the id is filled in before it is returned; the connection is still
    // being dialed then, and its outcome arrives through the callbacks.
    impl_->onQueue([&] { id = impl_->invite(peer); });
    return id;
}

} // namespace WexUI
