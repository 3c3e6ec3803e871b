/*
 * Serves client requests about classic Bluetooth devices over XPC and passes the integration's
 * device events on to every connected client. Events are posted to the main queue, where they
 * first settle a waiting connect or disconnect request and are then broadcast. Connection requests
 * sit in a table keyed by address bytes, and removing an entry is what grants the right to answer
 * its caller. Pairing sessions are admitted one at a time: the others wait in a queue that moves
 * on when a session is finalized. These tables have no lock, so code that touches them must run on
 * the main queue.
 */
#include "classic-service/Server/BTClassicXPCServer.hpp"

#include "classic-service/Pairing/BTPairingSession.hpp"
#include "classic-service/Peers/IOBluetoothDevice.hpp"
#include "classic-service/Peers/TrimmedText.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"
#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"

#include "WexClassic/Protocols/ClassicPeerAgentServer.hpp"
#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace ClassicPeerAgent {

using Operation = BTClassicConnectionRequest::Operation;
using WexClassic::Reply;
using WexClassic::WCBluetoothAddress;
using platform::dispatch::postToMain;

namespace {

// Every per-address request takes exactly six bytes.
bool isWholeAddress(const WCBluetoothAddress& address) { return address.dataRepresentation().size() == 6; }

} // namespace

std::shared_ptr<BTClassicXPCServer> BTClassicXPCServer::make(std::shared_ptr<BTClassicIntegration> integration,
                                                             Options options) {
    std::shared_ptr<BTClassicXPCServer> server(new BTClassicXPCServer(std::move(integration), std::move(options)));
    // Handlers are installed here and not in the constructor because weak_from_this() yields an
    // empty pointer until a shared_ptr owns the server.
    server->installHandlers();
    auto xpcOptions = server->options_.xpc;
    // This replaces whatever queue the caller's options named, since the request methods change
    // the tables without a lock.
    xpcOptions.queue = platform::dispatch::mainQueue();
    // The listener never outlives the server (it is its last member), so it
    // holds the server without owning it.
    std::shared_ptr<WexClassic::ClassicPeerAgentProtocol> agent(std::shared_ptr<void>(), server.get());
    server->xpc_ = std::make_unique<WexClassic::ClassicPeerAgentServer>(
        agent, std::move(xpcOptions),
        server->options_.service.value_or(platform::xpc::BusServiceAddress(WexFoundation::XPCServiceID::bluetoothClassic())));
    if (server->options_.onInvalidated) server->xpc_->server().setInvalidationHandler(server->options_.onInvalidated);
    return server;
}

BTClassicXPCServer::BTClassicXPCServer(std::shared_ptr<BTClassicIntegration> integration, Options options)
    : logger_(WexClassic::classicServerLog().prefixed("XPCServer")), integration_(std::move(integration)),
      options_(std::move(options)) {
    // The test reads the member because the options parameter has already been moved from.
    if (!options_.backend || !options_.profiles) {
        throw std::invalid_argument("BTClassicXPCServer needs the classic backend and the profile database");
    }
}

BTClassicXPCServer::~BTClassicXPCServer() {
    // The listener goes first, while the members that its requests use still exist. The
    // integration is shared and may outlive the server, so its handlers are then cleared.
    xpc_.reset();
    integration_->setHandlers({});
}

void BTClassicXPCServer::installHandlers() {
    // The handlers hold the server weakly: the integration may call one while the server ends.
    const std::weak_ptr<BTClassicXPCServer> weak = weak_from_this();
    // Starting from the current set keeps handlers that are not assigned below. Each closure
    // copies its records, since the references it is called with need not last until the posted
    // work runs.
    auto handlers = integration_->handlers();
    handlers.deviceFound = [weak](const Record& device) {
        postToMain(weak, [device](BTClassicXPCServer& self) {
            self.broadcast([&](auto& client) { client.deviceFoundWith(device); });
        });
    };
    handlers.deviceChanged = [weak](const Record& old, const Record& now) {
        postToMain(weak, [old, now](BTClassicXPCServer& self) {
            self.broadcast([&](auto& client) { client.deviceChangedFrom(old, now); });
        });
    };
    handlers.deviceLost = [weak](const Record& device) {
        postToMain(weak, [device](BTClassicXPCServer& self) {
            self.broadcast([&](auto& client) { client.deviceLostWith(device); });
        });
    };
    // Connect and disconnect events take a detour through a handler method, because they may also
    // complete a pending request.
    handlers.deviceConnected = [weak](const Record& device) {
        postToMain(weak, [device](BTClassicXPCServer& self) { self.handleDeviceConnected(device); });
    };
    handlers.deviceDisconnected = [weak](const Record& device) {
        postToMain(weak, [device](BTClassicXPCServer& self) { self.handleDeviceDisconnected(device); });
    };
    handlers.devicePaired = {};
    handlers.deviceUnpaired = {};
    integration_->setHandlers(std::move(handlers));
}

void BTClassicXPCServer::bootstrap() {
    logger_.log("Bootstrap");
    // The hook runs in the same posted block, directly before activate(), so nothing else on the
    // main queue can come between them.
    postToMain(weak_from_this(), [](BTClassicXPCServer& self) {
        if (self.options_.beforeActivation) self.options_.beforeActivation();
        self.integration_->activate();
    });
    xpc_->resume();
    if (options_.onIdle) idleObservation_ = xpc_->server().observeIdle(platform::xpc::kOnDemandServiceIdleTime, options_.onIdle);
}

void BTClassicXPCServer::broadcast(const std::function<void(WexClassic::BluetoothClassicClientProtocol&)>& send) const {
    // The client list is read when the message is sent, not when the event was posted, so a client
    // that joined in between also receives it.
    for (const auto& client : xpc_->clients()) send(*client);
}

void BTClassicXPCServer::finishPending(const Record& device, Operation operation) {
    const auto found = pendingConnectDisconnectRequests_.find(device.address);
    // The operation must match as well as the address: a connected event leaves a pending
    // disconnect waiting for its own event or time-out.
    if (found == pendingConnectDisconnectRequests_.end() || found->second.request->operation() != operation) return;
    logger_.log(std::string(operation == Operation::connect ? "Finishing pending connection for: "
                                                            : "Finishing pending disconnection for: ") +
                device.shortDescriptionWithVendor());
    // The entry is moved out and erased before done() runs, because done() answers the caller and
    // the table must no longer offer this request by then. The local copy keeps the request alive
    // until done() returns.
    auto pending = std::move(found->second);
    pendingConnectDisconnectRequests_.erase(found);
    pending.request->done();
}

void BTClassicXPCServer::handleDeviceConnected(const Record& device) {
    // The waiting caller is answered first; the broadcast to all clients is posted as separate
    // work after that.
    finishPending(device, Operation::connect);
    postToMain(weak_from_this(), [device](BTClassicXPCServer& self) {
        self.broadcast([&](auto& client) { client.deviceConnectedWith(device); });
    });
}

void BTClassicXPCServer::handleDeviceDisconnected(const Record& device) {
    finishPending(device, Operation::disconnect);
    postToMain(weak_from_this(), [device](BTClassicXPCServer& self) {
        self.broadcast([&](auto& client) { client.deviceDisconnectedWith(device); });
    });
}

void BTClassicXPCServer::announceKnownDevices() {
    for (const auto& device : integration_->allDevices()) {
        // Each device is posted on its own, so other main queue work can run between two
        // announcements. Clients may be told of a device they already know.
        postToMain(weak_from_this(), [device](BTClassicXPCServer& self) {
            self.broadcast([&](auto& client) { client.deviceFoundWith(device); });
        });
    }
}

void BTClassicXPCServer::prewarm() {
    logger_.log("Prewarm");
    postToMain(weak_from_this(), [](BTClassicXPCServer& self) {
        self.integration_->refreshImmediately();
        self.announceKnownDevices();
    });
}

void BTClassicXPCServer::reloadDevicesWithReply(Reply<> reply) {
    // The refresh call returns before the reply is sent, so a client can fetch the list once it
    // has the answer.
    integration_->refreshImmediately();
    reply();
}

void BTClassicXPCServer::fetchBluetoothDevicesWith(Reply<const std::vector<Record>&> reply) {
    reply(*integration_->deviceList());
}

void BTClassicXPCServer::changeListeningModeOf(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) {
    // The && stops at a malformed address, which is answered with false without reaching the
    // manager.
    reply(isWholeAddress(address) && integration_->manager()->changeListeningMode(mode, address.dataRepresentation()));
}

void BTClassicXPCServer::getListeningModeOf(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) {
    reply(isWholeAddress(address) ? integration_->manager()->listeningModeForDeviceWithAddress(address.dataRepresentation())
                                  : std::uint8_t{0});
}

void BTClassicXPCServer::connect(const WCBluetoothAddress& address, double timeoutSeconds, Reply<bool> reply) {
    startConnectionRequest(Operation::connect, address, timeoutSeconds, std::move(reply));
}

void BTClassicXPCServer::disconnect(const WCBluetoothAddress& address, double timeoutSeconds, Reply<bool> reply) {
    startConnectionRequest(Operation::disconnect, address, timeoutSeconds, std::move(reply));
}

// The reply is copied to three places: the success callback, the time-out handler and the table
// entry. Each path that ends a stored request takes the entry out of the table before it answers,
// so the caller gets one reply. A new request for an address always displaces the pending one,
// even when both ask for the same operation.
void BTClassicXPCServer::startConnectionRequest(Operation operation, const WCBluetoothAddress& address, double timeout,
                                                Reply<bool> reply) {
    if (!isWholeAddress(address)) return reply(false);
    const auto key = address.dataRepresentation();
    if (auto found = pendingConnectDisconnectRequests_.find(key); found != pendingConnectDisconnectRequests_.end()) {
        logger_.log("Cancel pending connect/disconnect before starting a new request for " + address.stringRepresentation());
        // With a connect pending and a disconnect arriving, the connect's entry is removed, its
        // connection is closed, its caller gets false, and only then is the disconnect started.
        auto superseded = std::move(found->second);
        pendingConnectDisconnectRequests_.erase(found);
        superseded.request->cancel();
        // Its caller would otherwise wait for an answer that never comes.
        superseded.reply(false);
    }
    // The time-out handler removes only the entry of its own request, which
    // it learns once the request exists.
    auto self = std::make_shared<std::weak_ptr<BTClassicConnectionRequest>>();
    auto request = BTClassicConnectionRequest::make(operation, address, timeout, integration_,
                                                    [weak = weak_from_this(), key, self, reply] {
                                                        auto server = weak.lock();
                                                        if (!server) return;
                                                        auto& table = server->pendingConnectDisconnectRequests_;
                                                        auto found = table.find(key);
                                                        // If request A was displaced by B, the table holds B
                                                        // under the same key. A's handler then finds a
                                                        // different request and leaves both the entry and
                                                        // B's reply alone.
                                                        if (found == table.end() ||
                                                            found->second.request != self->lock()) {
                                                            return;
                                                        }
                                                        // This drops the table's reference to the request
                                                        // whose time-out is running. The strong pointer
                                                        // taken by the timer's closure keeps it, and this
                                                        // handler, alive until the call ends.
                                                        table.erase(found);
                                                        reply(false);
                                                    });
    *self = request;
    // On failure nothing has been stored yet, so returning releases the request and its armed
    // timer finds nothing to call. The false sent here is then the only answer.
    if (!request->start([reply] { reply(true); })) {
        logger_.errorLog("Failed to start connect/disconnect request for " + address.stringRepresentation());
        return reply(false);
    }
    // The entry can be stored after start() because device events are posted to the main queue:
    // one raised during start() is handled only after this method has returned.
    pendingConnectDisconnectRequests_[key] = Pending{std::move(request), std::move(reply)};
}

void BTClassicXPCServer::fetchAddressForDeviceWithIdentifier(const std::string& identifier,
                                                             Reply<std::optional<WCBluetoothAddress>> reply) {
    auto address = integration_->address(identifier);
    if (!address) logger_.errorLog("Couldn't find an address for device with identifier " + identifier);
    // An unknown identifier is logged and still answered, with an empty optional.
    reply(std::move(address));
}

void BTClassicXPCServer::isPairedDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) {
    // An address the stack does not know is not paired.
    auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(options_.backend, address.dataRepresentation());
    reply(device && device->peer().paired);
}

void BTClassicXPCServer::unpairDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) {
    if (!isWholeAddress(address)) return reply(false);
    const auto& dash = address.ioBluetoothRepresentation();
    logger_.log("Unpair requested for " + dash);
    auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(options_.backend, address.dataRepresentation());
    if (!device) {
        logger_.errorLog("Failed to initialize device for unpairing " + dash);
        return reply(false);
    }
    // The call's result goes to the caller unchanged, so false covers a failed removal as well as
    // the malformed or unknown address handled above.
    const bool removed = device->wexlo_safeUnpair();
    if (removed) {
        logger_.log("Unpair successful for " + dash);
    } else {
        logger_.errorLog("Unpair failed for " + dash);
    }
    reply(removed);
}

// Every path replies, and the reply carries no result. It tells the caller that the preparation
// has been attempted, not that a pairing was removed.
void BTClassicXPCServer::ensureDeviceReadyForHostSwapAcquireWith(const WCBluetoothAddress& address, Reply<> reply) {
    if (!isWholeAddress(address)) return reply();
    const auto& dash = address.ioBluetoothRepresentation();
    logger_.log("Ensuring Host Swap readiness for " + dash);
    auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(options_.backend, address.dataRepresentation());
    // A device that is unknown or not paired has nothing to remove and goes straight to the reply.
    if (device && device->peer().paired) {
        logger_.log("Forcing removal for Host Swap readiness: " + dash);
        (void)device->wexlo_safeForceUnpair();
    }
    reply();
    logger_.log("Host Swap readiness preparation done for " + dash);
}

void BTClassicXPCServer::setName(const std::string& name, const WCBluetoothAddress& address, Reply<bool> reply) {
    const auto trimmed = trimmedText(name);
    // The emptiness test is made on the trimmed text, so a name that trims to nothing is refused
    // before the manager is asked.
    if (trimmed.empty() || !isWholeAddress(address)) return reply(false);
    logger_.log("Setting name for " + address.ioBluetoothRepresentation());
    // The wrapper refuses names that are not UTF-8 or longer than 248 bytes.
    reply(integration_->manager()->setName(std::string(trimmed), address.dataRepresentation()));
}

void BTClassicXPCServer::fetchNameForDeviceWith(const WCBluetoothAddress& address,
                                                Reply<std::optional<std::string>> reply) {
    if (!isWholeAddress(address)) return reply(std::nullopt);
    reply(integration_->manager()->fetchNameForDeviceWithAddress(address.dataRepresentation()));
}

void BTClassicXPCServer::getSmartRoutingModeFor(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) {
    reply(isWholeAddress(address)
              ? integration_->manager()->smartRoutingModeForDeviceWithAddress(address.dataRepresentation())
              : std::uint8_t{0});
}

void BTClassicXPCServer::setSmartRoutingModeFor(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) {
    if (!isWholeAddress(address)) return reply(false);
    // The manager returns a mode, and success means that it equals the requested one: asking for 2
    // and getting 1 back replies false.
    reply(integration_->manager()->setSmartRoutingMode(mode, address.dataRepresentation()) == mode);
}

void BTClassicXPCServer::fetchDeviceProfileFor(const WCBluetoothAddress& address, bool skipCache,
                                               Reply<std::optional<WexClassic::BluetoothDeviceProfile>> reply) {
    if (!isWholeAddress(address)) return reply(std::nullopt);
    // The answer is sent from the callback, so the closure keeps its own copy of the reply for as
    // long as the fetch takes.
    options_.profiles->fetchProfile(address, skipCache, [reply](const auto& profile) { reply(profile); });
}

void BTClassicXPCServer::createPairingSessionWithRequiringProximityPairing(
    bool, Reply<std::shared_ptr<WexClassic::BluetoothPairingProtocol>> reply) {
    // Every session is made alike: whether it searches is the session's
    // activation's to say.
    if (movedToMain([reply](BTClassicXPCServer& self) { self.createPairingSessionWithRequiringProximityPairing(false, reply); })) {
        return;
    }
    auto session = BTPairingSession::init(shared_from_this());
    // The set holds a strong reference, which keeps the session alive until sessionFinalized()
    // removes it, even if the client has let go.
    pairingSessions_.insert(session);
    logger_.log(fmt::format("Created pairing session {}; activePairingCount={}, sessionCount={}", session->id(),
                            activePairingCount(), pairingSessions_.size()));
    // The session is moved into the reply last, because the log line above still needs it.
    reply(std::move(session));
}

// --- Pairing admission

bool BTClassicXPCServer::movedToMain(std::function<void(BTClassicXPCServer&)> work) {
    // False means that the caller is already on the main queue and should carry on. True means
    // that the work was posted and the caller must return at once; the posted work calls the same
    // method again, which then gets false here.
    if (platform::dispatch::mainQueue().isCurrent()) return false;
    postToMain(weak_from_this(), std::move(work));
    return true;
}

bool BTClassicXPCServer::isQueued(const std::shared_ptr<BTPairingSession>& session) const {
    return std::any_of(queuedPairingRequests_.begin(), queuedPairingRequests_.end(),
                       [&](const QueuedPairingRequest& entry) { return entry.session == session; });
}

namespace {

// Still valid, not tearing down, not pairing.
bool isReady(const BTPairingSession& session) {
    return session.isValid() && !session.isInvalidating() && !session.hasCurrentPairing();
}

} // namespace

// Grants the single pairing slot or queues the session. With A active, requests from B and C wait
// in that order; when A is finalized B starts, and C waits for B.
void BTClassicXPCServer::requestPairing(std::shared_ptr<BTPairingSession> session, WexBase::Data address) {
    if (movedToMain([session, address](BTClassicXPCServer& self) { self.requestPairing(session, address); })) return;
    if (activePairingSession_.lock() == session || isQueued(session)) {
        logger_.errorLog("Ignoring duplicate pairing request from session " + session->id());
        return;
    }
    // The slot is a weak pointer, so a session that has been destroyed counts as a free slot.
    if (!activePairingSession_.expired()) {
        queuedPairingRequests_.push_back({session, std::move(address)});
        logger_.log(fmt::format("Queued pairing session {}; activePairingCount=1, queuedPairingCount={}", session->id(),
                                queuedPairingRequests_.size()));
        return;
    }
    // A session that cannot pair is dropped without taking the slot, and the free slot is offered
    // to the queue instead.
    if (!isReady(*session)) return startNextQueuedPairing();
    // The slot is filled before beginPairing(), because sessionFinalized() frees it only if it
    // names that session. Filled afterwards, it could hold a session that has already ended and
    // block the queue.
    activePairingSession_ = session;
    logger_.log(fmt::format("Starting pairing session {}; activePairingCount=1, queuedPairingCount={}", session->id(),
                            queuedPairingRequests_.size()));
    // May end the session at once, and with it move the queue on.
    session->beginPairing(address);
}

void BTClassicXPCServer::startNextQueuedPairing() {
    if (!activePairingSession_.expired()) return;
    while (!queuedPairingRequests_.empty()) {
        auto entry = std::move(queuedPairingRequests_.front());
        queuedPairingRequests_.pop_front();
        // Readiness is tested again here because a session may have been invalidated while it
        // waited; such entries are discarded and the loop tries the next.
        if (!isReady(*entry.session)) continue;
        activePairingSession_ = entry.session;
        logger_.log(fmt::format("Starting pairing session {}; activePairingCount=1, queuedPairingCount={}",
                                entry.session->id(), queuedPairingRequests_.size()));
        entry.session->beginPairing(entry.address);
        // One session is started per call. The rest of the queue waits for the sessionFinalized()
        // call that frees the slot.
        return;
    }
    logger_.log("Pairing queue is idle; activePairingCount=0, queuedPairingCount=0");
}

// The parameter is taken by value, so the session outlives its removal from the set and can still
// be named in the log.
void BTClassicXPCServer::sessionFinalized(std::shared_ptr<BTPairingSession> session) {
    if (movedToMain([session](BTClassicXPCServer& self) { self.sessionFinalized(session); })) return;
    std::erase_if(queuedPairingRequests_, [&](const QueuedPairingRequest& entry) { return entry.session == session; });
    // Only the active session frees the slot. When a session that was merely waiting ends, the
    // slot stays taken and startNextQueuedPairing() below returns at once.
    if (activePairingSession_.lock() == session) activePairingSession_.reset();
    pairingSessions_.erase(session);
    logger_.log(fmt::format("Destroyed pairing session {}; activePairingCount={}, queuedPairingCount={}, sessionCount={}",
                            session->id(), activePairingCount(), queuedPairingRequests_.size(),
                            pairingSessions_.size()));
    // This must follow the slot's release, or the call would find it occupied and the queue would
    // stop.
    startNextQueuedPairing();
}

} // namespace ClassicPeerAgent
