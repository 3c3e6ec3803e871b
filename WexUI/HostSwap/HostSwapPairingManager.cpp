#include "WexUI/HostSwap/HostSwapPairingManager.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/HostSwap/HostSwapWorkerThreads.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/HostSwap/HostSwapPairingHandshake.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <map>
#include <stop_token>
#include <thread>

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
constexpr std::size_t kMaximumInboundConnectionsPerAddress = 4;
constexpr std::size_t kMaximumInboundConnections = 64;
constexpr auto kConnectTimeout = 5s;
constexpr auto kHandshakeTimeout = 10s;
constexpr auto kAnswerTimeout = 120s;
constexpr auto kIdleTimeout = 30s;

const WexFoundation::DiskLog& logger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("Pairing");
    return log;
}

HostSwapPairingTransportFailure failureFor(const ServiceRegistryError& error) {
    switch (error.kind()) {
    case ServiceRegistryError::Kind::daemonUnavailable: return HostSwapPairingTransportFailure::localNetworkUnavailable();
    case ServiceRegistryError::Kind::invalidServiceType: return HostSwapPairingTransportFailure::invalidConfiguration({"serviceType"});
    case ServiceRegistryError::Kind::failed: break;
    }
    return HostSwapPairingTransportFailure::discoveryFailed(error.errorDescription());
}

} // namespace

// One TCP connection and the exchange it carries. Touched on the manager's
// queue, except `socket` (shared with its reading thread).
struct Connection {
    enum class Stage { connecting, handshake, awaitingUser, awaitingPeer, done };

    int id = 0;
    bool inbound = false;
    // The other end's IP address (inbound connections).
    std::string address;
    Stage stage = Stage::connecting;
    std::shared_ptr<platform::mdns::StreamSocket> socket = std::make_shared<platform::mdns::StreamSocket>();
    std::stop_source connectStop;
    std::unique_ptr<HostSwapPairingHandshake> handshake;
    std::string invitationID;
    std::optional<HostSwapPairingPeer> peer;
    std::int64_t nextID = 1;
    std::map<std::int64_t, std::function<void()>> onAcknowledged;
    platform::dispatch::WorkItem deadline{[] {}};
    bool userAsked = false;    // onInvitationReceived was called for it
    bool sentAcceptance = false; // invitee: the plain acceptance went out
    bool sentRecord = false;
};

struct HostSwapPairingManager::Impl : std::enable_shared_from_this<HostSwapPairingManager::Impl> {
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
    std::shared_ptr<platform::mdns::StreamListener> listener;
    WexBase::Cancellable publication;
    WexBase::Cancellable browsing;
    struct KnownPeer {
        HostSwapPairingPeer peer;
        std::vector<platform::mdns::ServiceEndpoint> endpoints;
    };
    std::map<std::string, KnownPeer> peers;            // by peer id
    std::map<std::string, std::string> peerByInstance; // instance name → peer id
    std::map<int, std::shared_ptr<Connection>> connections;
    int nextConnectionID = 1;
    // This computer's answers by invitation id, for a resent invitation.
    std::map<std::string, Response> answers;

    // ---- Any thread ----
    HostSwapWorkerThreads workers;

    Impl(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState, Options options)
        : keys(keys), hostState(hostState), options(std::move(options)),
          queue("HostSwapPairingManager", {.clock = this->options.clock ? &*this->options.clock : nullptr}) {}

    // Runs work on the queue and waits, or at once when already there.
    void onQueue(const std::function<void()>& work) {
        if (queue.isCurrent()) work();
        else queue.sync(work);
    }

    void spawn(std::function<void()> work) { workers.spawn(std::move(work)); }

    // ---- Discovery ----
    // hostID and self come from the caller's thread: the host-state provider
    // and the display name belong to it.
    void start(std::string ownHostID, HostSwapPairingPeer ownPeer) {
        if (active) return;
        active = true;
        hostID = std::move(ownHostID);
        self = std::move(ownPeer);
        instanceName = WexBase::UUID().uuidString();
        try {
            if (!platform::mdns::isValidServiceType(options.serviceType))
                return failTransport(HostSwapPairingTransportFailure::invalidConfiguration({"serviceType"}));
            listener = std::make_shared<platform::mdns::StreamListener>(platform::mdns::StreamListener::listenDualStack());
            std::weak_ptr<Impl> weak = weak_from_this();
            spawn([weak, listener = listener] {
                try {
                    while (auto stream = listener->accept()) {
                        auto self = weak.lock();
                        if (!self) return;
                        auto socket = std::make_shared<platform::mdns::StreamSocket>(std::move(*stream));
                        self->queue.async([weak, socket] {
                            if (auto self = weak.lock()) self->accepted(socket);
                        });
                    }
                } catch (const ServiceRegistryError& error) {
                    if (auto self = weak.lock()) self->queue.async([weak, error] {
                        if (auto self = weak.lock()) self->failTransport(failureFor(error));
                    });
                }
            });
            publication = options.registry->publish({instanceName, options.serviceType, listener->port(), hostSwapPairingTxtRecord(self)});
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
        active = false;
        publication.cancel();
        browsing.cancel();
        if (listener) listener->shutdown();
        listener.reset();
        for (auto& [id, connection] : connections) {
            connection->deadline.cancel();
            connection->connectStop.request_stop();
            connection->socket->shutdown();
        }
        connections.clear();
        peers.clear();
        peerByInstance.clear();
    }

    void failTransport(const HostSwapPairingTransportFailure& failure) {
        if (!active) return;
        stop();
        logger().errorLog("Transport failed: " + failure.description());
        if (callbacks.transportFailure) callbacks.transportFailure(failure);
    }

    void serviceFound(const platform::mdns::ResolvedService& service) {
        if (!active || service.instanceName == instanceName || isHostSwapChannelAnnouncement(service.txt)) return;
        const auto peer = hostSwapPairingPeerFromTxt(service.txt);
        if (!peer || peer->id == hostID || service.endpoints.empty()) return;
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
        peerByInstance.erase(found);
        for (const auto& [instance, id] : peerByInstance)
            if (id == peerID) return; // still announced under another name
        peers.erase(peerID);
        if (callbacks.peerLost) callbacks.peerLost(peerID);
    }

    // ---- Connections ----
    std::shared_ptr<Connection> add(bool inbound) {
        auto connection = std::make_shared<Connection>();
        connection->id = nextConnectionID++;
        connection->inbound = inbound;
        connections.emplace(connection->id, connection);
        return connection;
    }

    void arm(Connection& connection, Connection::Stage stage) {
        connection.stage = stage;
        connection.deadline.cancel();
        const auto timeout = stage == Connection::Stage::connecting  ? std::chrono::nanoseconds(kConnectTimeout)
                             : stage == Connection::Stage::handshake ? std::chrono::nanoseconds(kHandshakeTimeout)
                             : stage == Connection::Stage::done      ? std::chrono::nanoseconds(kIdleTimeout)
                             : std::chrono::nanoseconds(kAnswerTimeout);
        std::weak_ptr<Impl> weak = weak_from_this();
        connection.deadline = queue.asyncAfter(timeout, [weak, id = connection.id] {
            if (auto self = weak.lock()) self->close(id, "The other computer did not answer in time.");
        });
    }

    // Starts reading a connected socket on a thread of its own.
    void read(const std::shared_ptr<Connection>& connection) {
        std::weak_ptr<Impl> weak = weak_from_this();
        spawn([weak, socket = connection->socket, id = connection->id] {
            HostSwapPairingFrameReader reader;
            std::string ending = "The other computer closed the connection.";
            try {
                std::uint8_t buffer[4096];
                while (const auto count = socket->read(buffer, sizeof buffer)) {
                    reader.append(buffer, count);
                    while (auto message = reader.next()) {
                        auto self = weak.lock();
                        if (!self) return;
                        self->queue.async([weak, id, message = std::move(*message)] {
                            if (auto self = weak.lock()) self->received(id, message);
                        });
                    }
                }
                if (reader.hasPartialFrame()) ending = "The other computer sent a truncated message.";
            } catch (const std::exception& error) {
                ending = error.what();
            }
            if (auto self = weak.lock()) self->queue.async([weak, id, ending] {
                if (auto self = weak.lock()) self->close(id, ending);
            });
        });
    }

    void accepted(const std::shared_ptr<platform::mdns::StreamSocket>& socket) {
        const auto address = socket->peerAddress();
        if (!active || address.empty() || !makeRoomForInbound(address)) {
            socket->shutdown();
            return;
        }
        auto connection = add(true);
        connection->socket = socket;
        connection->address = address;
        arm(*connection, Connection::Stage::handshake);
        read(connection);
    }

    // Whether an inbound connection from the address fits within the
    // limits. Over one, the oldest connection there that has not sent its
    // invitation yet gives way (it holds nothing: a computer that keeps
    // connections open and silent cannot keep another out); when every one
    // there carries an exchange, the new one is refused.
    bool makeRoomForInbound(const std::string& address) {
        std::vector<int> all, fromAddress, idleAll, idleFromAddress;
        for (const auto& [id, connection] : connections) {
            if (!connection->inbound) continue;
            const bool idle = !connection->handshake && connection->stage != Connection::Stage::done;
            all.push_back(id);
            if (idle) idleAll.push_back(id);
            if (connection->address != address) continue;
            fromAddress.push_back(id);
            if (idle) idleFromAddress.push_back(id);
        }
        if (fromAddress.size() >= kMaximumInboundConnectionsPerAddress) {
            if (idleFromAddress.empty()) return false;
            close(idleFromAddress.front(), "Gave way to a newer connection.");
        } else if (all.size() >= kMaximumInboundConnections) {
            if (idleAll.empty()) return false;
            close(idleAll.front(), "Gave way to a newer connection.");
        }
        return true;
    }

    std::string invite(const HostSwapPairingPeer& peer) {
        if (!active) throw WexBase::Error("Host Swap discovery is not running.");
        const auto known = peers.find(peer.id);
        if (known == peers.end()) throw WexBase::Error("The other computer is no longer available.");
        auto connection = add(false);
        connection->invitationID = WexBase::UUID().uuidString();
        connection->peer = known->second.peer;
        arm(*connection, Connection::Stage::connecting);
        std::weak_ptr<Impl> weak = weak_from_this();
        spawn([weak, endpoints = known->second.endpoints, stop = connection->connectStop.get_token(), id = connection->id] {
            std::string failure = "The other computer could not be reached.";
            for (const auto& endpoint : endpoints) {
                try {
                    auto socket = std::make_shared<platform::mdns::StreamSocket>(platform::mdns::StreamSocket::connect(endpoint, stop));
                    auto self = weak.lock();
                    if (!self) return;
                    self->queue.async([weak, id, socket] {
                        if (auto self = weak.lock()) self->connected(id, socket);
                    });
                    return;
                } catch (const ServiceRegistryError& error) {
                    failure = error.errorDescription();
                }
            }
            if (auto self = weak.lock()) self->queue.async([weak, id, failure] {
                if (auto self = weak.lock()) self->close(id, failure);
            });
        });
        logger().log("Invitation " + connection->invitationID + " to " + peer.id);
        return connection->invitationID;
    }

    void connected(int id, const std::shared_ptr<platform::mdns::StreamSocket>& socket) {
        const auto connection = find(id);
        if (!connection) return socket->shutdown(); // timed out or stopped meanwhile
        connection->socket = socket;
        read(connection);
        arm(*connection, Connection::Stage::handshake);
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
        message.msgID = connection.nextID++;
        // Every message but an acknowledgement expects one.
        if (message.type != Type::ack) connection.onAcknowledged[message.msgID] = acknowledged ? std::move(acknowledged) : [] {};
        try {
            connection.socket->writeAll(message.frame());
        } catch (const std::exception&) {
            // The reading thread sees the broken connection and closes it.
            connection.socket->shutdown();
        }
    }

    // Ends a connection. An exchange that the controller knows about and
    // that did not finish is a delivery failure.
    void close(int id, const std::string& why) {
        const auto connection = find(id);
        if (!connection) return;
        connections.erase(id);
        connection->deadline.cancel();
        connection->connectStop.request_stop();
        connection->socket->shutdown();
        const bool known = !connection->inbound || connection->userAsked;
        if (connection->stage == Connection::Stage::done || !known || !connection->peer) return;
        logger().warningLog("Invitation " + connection->invitationID + " ended: " + why);
        if (callbacks.messageDeliveryFailure)
            callbacks.messageDeliveryFailure(connection->peer->id, connection->invitationID, WexBase::Error(why));
    }

    void finish(Connection& connection) {
        arm(connection, Connection::Stage::done);
    }

    // ---- The exchange ----
    void received(int id, const Message& message) {
        const auto connection = find(id);
        if (!connection) return;
        if (message.type == Type::ack) {
            const auto found = connection->onAcknowledged.find(message.acknowledgedID);
            if (found == connection->onAcknowledged.end()) return close(id, "An acknowledgement of no message.");
            auto acknowledged = std::move(found->second);
            connection->onAcknowledged.erase(found);
            acknowledged();
        } else {
            send(*connection, {.type = Type::ack, .acknowledgedID = message.msgID});
            try {
                if (!handle(connection, message))
                    return close(id, std::string("Unexpected pairing message: ") + typeName(message.type) + ".");
            } catch (const std::exception& error) {
                return close(id, error.what());
            }
        }
        // A finished exchange closes once nothing more is to be acknowledged.
        if (connection->stage == Connection::Stage::done && connection->onAcknowledged.empty()) close(id, "finished");
    }

    // False for a message that does not belong where the exchange stands.
    bool handle(const std::shared_ptr<Connection>& connection, const Message& message) {
        auto& c = *connection;
        if (message.type != Type::invite && message.invitationID != c.invitationID) return false;
        switch (message.type) {
        case Type::invite: {
            if (!c.inbound || c.handshake) return false;
            if (message.peerNameTooLong) {
                // Refused as the user's refusal would be, without asking.
                c.invitationID = message.invitationID;
                finish(c);
                send(c, {.type = Type::rejected, .invitationID = c.invitationID});
                return true;
            }
            if (message.peer->id == hostID) return false;
            // One pending invitation per peer. A claimed id is only a name
            // until both users compared the code: another address naming
            // the same id is someone else, whose invitation must not hold
            // this one off.
            for (const auto& [id, other] : connections)
                if (other != connection && other->inbound && other->address == c.address && other->peer &&
                    other->peer->id == message.peer->id && other->stage != Connection::Stage::done)
                    return false;
            c.invitationID = message.invitationID;
            c.peer = message.peer;
            c.handshake = std::make_unique<HostSwapPairingHandshake>(HostSwapPairingHandshake::Role::invitee, keys);
            c.handshake->receiveCommitment(message.commitment);
            const auto share = c.handshake->response();
            send(c, {.type = Type::response, .invitationID = c.invitationID, .peer = self, .publicKey = share.publicKey, .nonce = share.nonce});
            return true;
        }
        case Type::response: {
            if (c.inbound || !c.handshake || c.stage != Connection::Stage::handshake || message.peer->id != c.peer->id) return false;
            c.handshake->receiveResponse({message.publicKey, message.nonce});
            const auto reveal = c.handshake->reveal();
            send(c, {.type = Type::reveal, .invitationID = c.invitationID, .publicKey = reveal.publicKey, .nonce = reveal.nonce});
            arm(c, Connection::Stage::awaitingPeer);
            showCode(c);
            return true;
        }
        case Type::reveal:
            if (!c.inbound || !c.handshake || c.stage != Connection::Stage::handshake) return false;
            c.handshake->receiveReveal({message.publicKey, message.nonce});
            showCode(c);
            askUser(connection);
            return true;
        case Type::accepted:
            if (c.inbound || c.stage != Connection::Stage::awaitingPeer || c.userAsked) return false;
            askUser(connection); // the confirmation round
            return true;
        case Type::rejected: {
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
        if (callbacks.verificationCode) callbacks.verificationCode(c.invitationID, c.peer->id, c.handshake->verificationCode());
    }

    void askUser(const std::shared_ptr<Connection>& connection) {
        arm(*connection, Connection::Stage::awaitingUser);
        connection->userAsked = true;
        std::weak_ptr<Impl> weak = weak_from_this();
        Reply reply = [weak, id = connection->id](Response response) {
            if (auto self = weak.lock()) self->queue.async([weak, id, response] {
                if (auto self = weak.lock()) self->answer(id, response);
            });
        };
        if (callbacks.invitationReceived) callbacks.invitationReceived(connection->invitationID, *connection->peer, std::move(reply));
    }

    void answer(int id, Response response) {
        const auto connection = find(id);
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
        const auto peer = *c.peer;
        const auto invitationID = c.invitationID;
        std::weak_ptr<Impl> weak = weak_from_this();
        const auto delivered = [weak, peer, invitationID](Response delivered) {
            return [weak, peer, invitationID, delivered] {
                if (auto self = weak.lock(); self && self->callbacks.localResponseDelivered)
                    self->callbacks.localResponseDelivered(invitationID, peer, delivered);
            };
        };
        if (response == Response::accept || response == Response::reject || response == Response::dismiss)
            answers[invitationID] = response;
        switch (response) {
        case Response::accept:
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
        const bool inviteeReady = c.inbound && c.sentAcceptance && !c.sentRecord;
        const bool inviterReady = !c.inbound && c.sentRecord;
        if (c.stage != Connection::Stage::awaitingPeer || !(inviteeReady || inviterReady)) return false;
        // Opening stores the other side's key; it refuses a record that
        // is not this handshake's, is stale or is replayed.
        const auto invitation = c.handshake->openInvitation(message.sealed);
        if (invitation.id != c.invitationID || invitation.sender.id != c.peer->id ||
            invitation.action != HostSwapPairingInvitation::Action::accept)
            throw WexCore::HostSwapPairingRefused("The sealed record does not match the invitation.");
        const auto peer = *c.peer;
        const auto invitationID = c.invitationID;
        if (inviterReady) {
            finish(c);
            logger().log("Paired through invitation " + invitationID);
            if (callbacks.remoteAcceptance) callbacks.remoteAcceptance(invitationID, peer);
            return true;
        }
        std::weak_ptr<Impl> weak = weak_from_this();
        const int id = c.id;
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
    invalidate();
}

void HostSwapPairingManager::activate() {
    Impl::Callbacks callbacks{onPeerFound, onPeerLost, onInvitationReceived, onRemoteAcceptance, onRemoteRejection,
                              onLocalResponseDelivered, onTransportFailure, onMessageDeliveryFailure, onVerificationCode};
    auto hostID = impl_->hostState.currentHostDeviceID();
    const auto& options = impl_->options;
    auto peer = HostSwapPairingPeer::currentHostPeer(hostID, options.displayName ? options.displayName() : std::string(), options.peerSources);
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
        impl_->callbacks = {};
    });
    if (!impl_->queue.isCurrent()) impl_->workers.joinAll();
}

std::string HostSwapPairingManager::sendInvitation(const WexCore::HostSwapPairingPeer& peer) {
    std::string id;
    impl_->onQueue([&] { id = impl_->invite(peer); });
    return id;
}

} // namespace WexUI
