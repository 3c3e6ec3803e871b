/*
 * Serves an agent object to other processes: messages are decoded, passed to the agent, and
 * answered from its completion callbacks. State holds the agent, the server and the pairing
 * sessions, and the handlers reach it through weak pointers, so a late message or completion finds
 * it gone instead of keeping it alive. A new pairing session is exported as its own object, tied
 * to the client that asked for it, and stays in a locked table until it is invalidated or that
 * client leaves. Events travel the other way, through proxies that turn a method call into a
 * one-way message.
 */
#include "WexClassic/Protocols/ClassicPeerAgentServer.hpp"

#include "WexClassic/Protocols/ClassicWire.hpp"
#include "WexClassic/Protocols/EncodedDeviceList.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/xpc/XPCExportedObject.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>

namespace WexClassic {

using platform::xpc::XPCEndpoint;
using platform::xpc::XPCExportedObject;
using platform::xpc::XPCMessage;
using platform::xpc::XPCObject;
using platform::xpc::XPCRemoteObject;
using platform::xpc::XPCReply;
namespace member = wire::member;

namespace {

// Pushed events to one connected client.
class ClientProxy final : public BluetoothClassicClientProtocol {
public:
    explicit ClientProxy(XPCRemoteObject client) : client_(std::move(client)) {}
    void deviceFoundWith(const BluetoothClassicDeviceData& d) override { client_.send(member::deviceFound, {wire::device(d)}); }
    // Sends the old record first and the new one second, the order in which the client's handler
    // reads them.
    void deviceChangedFrom(const BluetoothClassicDeviceData& a, const BluetoothClassicDeviceData& b) override {
        client_.send(member::deviceChanged, {wire::device(a), wire::device(b)});
    }
    void deviceLostWith(const BluetoothClassicDeviceData& d) override { client_.send(member::deviceLost, {wire::device(d)}); }
    void deviceConnectedWith(const BluetoothClassicDeviceData& d) override {
        client_.send(member::deviceConnected, {wire::device(d)});
    }
    void deviceDisconnectedWith(const BluetoothClassicDeviceData& d) override {
        client_.send(member::deviceDisconnected, {wire::device(d)});
    }
    void devicePairedWith(const BluetoothClassicDeviceData& d) override { client_.send(member::devicePaired, {wire::device(d)}); }
    void deviceUnpairedWith(const BluetoothClassicDeviceData& d) override {
        client_.send(member::deviceUnpaired, {wire::device(d)});
    }

private:
    // One proxy stands for one client, so an event for all of them has to be called on each proxy
    // that clients() returns.
    XPCRemoteObject client_;
};

// The pairing client's delegate, reached through the object it handed over.
class DelegateProxy final : public BluetoothPairingDelegateProtocol {
public:
    explicit DelegateProxy(XPCRemoteObject delegate) : delegate_(std::move(delegate)) {}
    void bluetoothPairingFoundBLEDeviceNotReadyToPair(const BluetoothClassicDeviceData& d) override {
        delegate_.send(member::foundNotReadyToPair, {wire::device(d)});
    }
    void bluetoothPairingFoundPairableDevice(const BluetoothClassicDeviceData& d) override {
        delegate_.send(member::foundPairable, {wire::device(d)});
    }
    void bluetoothPairingStartedFor(const BluetoothClassicDeviceData& d) override {
        delegate_.send(member::pairingStarted, {wire::device(d)});
    }
    void bluetoothPairingFinishedFor(const BluetoothClassicDeviceData& d) override {
        delegate_.send(member::pairingFinished, {wire::device(d)});
    }
    // Errors, PIN texts and passkeys each have their own encoding, which must pair with the
    // decoder in the client's delegate handlers.
    void bluetoothPairingFailedWith(const WexFoundation::CodableError& e) override {
        delegate_.send(member::pairingFailed, {wire::error(e)});
    }
    void bluetoothPairingRequiresPINCodeEntryWith(const std::string& pin) override {
        delegate_.send(member::requiresPINCode, {XPCObject::string(pin)});
    }
    void bluetoothPairingRequiresConfirmationOf(std::uint32_t passkey) override {
        delegate_.send(member::requiresConfirmation, {wire::passkey(passkey)});
    }

private:
    XPCRemoteObject delegate_;
};

// Gives the empty reply a definite type. The client still waits for it, as the sign that the work
// is done.
XPCObject::Array none() { return {}; }

} // namespace

// Shared, so that a handler can lock it for the length of a call and callbacks can hold it weakly.
// It owns the server, and the server is given handlers that refer back here; strong pointers in
// them would form a cycle and nothing would be freed.
struct ClassicPeerAgentServer::State : std::enable_shared_from_this<State> {
    std::shared_ptr<ClassicPeerAgentProtocol> agent;
    std::unique_ptr<platform::xpc::XPCServer> server;
    // Guards the session table, the retired tokens and the id counter. The agent and the server
    // are set up in the constructor and are used without it.
    WexBase::UnfairLock lock;
    // Ids count up and are not reused, so a late end of session 3 cannot remove a newer session.
    std::uint64_t nextSession WEX_GUARDED_BY(lock) = 0;
    struct Session {
        std::string owner; // the unique name of the client that made it
        std::shared_ptr<BluetoothPairingProtocol> session;
        // Keeps the session's object served; letting go of it ends that.
        WexBase::Cancellable token;
    };
    // Served sessions, until they are invalidated or their client leaves.
    std::map<std::uint64_t, Session> sessions WEX_GUARDED_BY(lock);
    // Invalidated sessions, still served until the next session is made or
    // the server ends: the layer answers a message after its handler
    // returns, and must not find the object already gone then.
    std::vector<WexBase::Cancellable> retired WEX_GUARDED_BY(lock);
    WexBase::Cancellable departures;

    std::shared_ptr<XPCExportedObject> serviceObject(std::weak_ptr<State> weak);
    XPCObject exportSession(std::shared_ptr<BluetoothPairingProtocol> session, const std::string& owner);
    // A client that left can no longer answer its sessions (a PIN, a
    // comparison) nor end them: they are invalidated as the client's own
    // invalidate would, and no longer served.
    void clientLeft(const std::string& owner) {
        // Filled under the lock but declared outside its scope, so that both the invalidate calls
        // and the release of the tokens happen after the lock is free. A session may run other
        // code from invalidate, which could come back here and need the same lock.
        std::vector<Session> orphans;
        {
            WexBase::UnfairLockGuard held(lock);
            for (auto it = sessions.begin(); it != sessions.end();) {
                if (it->second.owner == owner) {
                    orphans.push_back(std::move(it->second));
                    // erase returns the next entry, so the loop must not advance again in this
                    // branch. One client can own several sessions, so the scan goes on to the end.
                    it = sessions.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& orphan : orphans) orphan.session->invalidate();
    }
    // Called from a session's own handler, so the token is moved to retired instead of being
    // released here. An unknown id does nothing, which makes a repeated invalidate, or one
    // arriving after the client left, harmless.
    void endSession(std::uint64_t id) {
        WexBase::UnfairLockGuard held(lock);
        if (const auto it = sessions.find(id); it != sessions.end()) {
            retired.push_back(std::move(it->second.token));
            sessions.erase(it);
        }
    }
};

// Builds the object that answers the service's calls. Arguments are decoded by position, and one
// that does not decode throws before the agent's method is called.
std::shared_ptr<XPCExportedObject> ClassicPeerAgentServer::State::serviceObject(std::weak_ptr<State> weak) {
    auto object = std::make_shared<XPCExportedObject>();
    // Gives a handler a strong pointer to State, so the agent and the server live at least until
    // the call into them returns. Once State is gone the caller gets an error.
    const auto agentOf = [weak]() {
        auto state = weak.lock();
        if (!state) throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalid, "The service has ended");
        return state;
    };
    // These three wrap a reply into the kind of completion the agent expects. They copy the reply,
    // so the agent may complete after the handler has returned.
    const auto boolReply = [](XPCReply reply) { return [reply](bool value) { reply({XPCObject::boolean(value)}); }; };
    const auto codeReply = [](XPCReply reply) { return [reply](std::uint8_t value) { reply({wire::code(value)}); }; };
    const auto emptyReply = [](XPCReply reply) { return [reply]() { reply(none()); }; };

    object->handleOneWay(member::prewarm, [agentOf](const XPCMessage&) { agentOf()->agent->prewarm(); });
    object->handle(member::reloadDevices, [=](const XPCMessage&, XPCReply reply) {
        agentOf()->agent->reloadDevicesWithReply(emptyReply(reply));
    });
    // The list is fetched again and again, mostly unchanged: encode only what changed.
    const auto encodedDevices = std::make_shared<wire::EncodedDeviceList>();
    // One encoder is shared by the fetches of all clients, and the completion holds it by shared
    // pointer, so it remains valid however late the agent answers.
    object->handle(member::fetchBluetoothDevices, [=](const XPCMessage&, XPCReply reply) {
        agentOf()->agent->fetchBluetoothDevicesWith([reply, encodedDevices](const std::vector<BluetoothClassicDeviceData>& records) {
            // Moved into the reply: a braced list would copy the encoded list once more.
            XPCObject::Array results;
            results.push_back(encodedDevices->encode(records));
            reply(std::move(results));
        });
    });
    object->handle(member::changeListeningMode, [=](const XPCMessage& m, XPCReply reply) {
        const auto address = wire::address(m.argument(0));
        const auto mode = wire::code(m.argument(1));
        agentOf()->agent->changeListeningModeOf(address, mode, boolReply(reply));
    });
    object->handle(member::getListeningMode, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->getListeningModeOf(wire::address(m.argument(0)), codeReply(reply));
    });
    object->handle(member::connect, [=](const XPCMessage& m, XPCReply reply) {
        const auto address = wire::address(m.argument(0));
        // The reply leaves when the agent completes, which may take the full time given. The
        // client's own wait is longer than that by its call time-out.
        agentOf()->agent->connect(address, wire::seconds(m.argument(1)), boolReply(reply));
    });
    object->handle(member::disconnect, [=](const XPCMessage& m, XPCReply reply) {
        const auto address = wire::address(m.argument(0));
        agentOf()->agent->disconnect(address, wire::seconds(m.argument(1)), boolReply(reply));
    });
    object->handle(member::fetchAddress, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->fetchAddressForDeviceWithIdentifier(
            wire::text(m.argument(0)), [reply](const std::optional<WCBluetoothAddress>& address) {
                // No address is a normal answer and is encoded as an empty optional, not as a
                // failure.
                reply({wire::optional(address, [](const auto& a) { return wire::address(a); })});
            });
    });
    object->handle(member::isPaired, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->isPairedDeviceWith(wire::address(m.argument(0)), boolReply(reply));
    });
    object->handle(member::unpair, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->unpairDeviceWith(wire::address(m.argument(0)), boolReply(reply));
    });
    object->handle(member::ensureReadyForHostSwap, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->ensureDeviceReadyForHostSwapAcquireWith(wire::address(m.argument(0)), emptyReply(reply));
    });
    object->handle(member::setName, [=](const XPCMessage& m, XPCReply reply) {
        const auto name = wire::text(m.argument(0));
        agentOf()->agent->setName(name, wire::address(m.argument(1)), boolReply(reply));
    });
    object->handle(member::fetchName, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->fetchNameForDeviceWith(wire::address(m.argument(0)), [reply](const std::optional<std::string>& name) {
            reply({wire::optional(name, [](const std::string& n) { return XPCObject::string(n); })});
        });
    });
    object->handle(member::getServiceEndpoint, [=](const XPCMessage&, XPCReply reply) {
        // Answered straight from the server; the agent is not asked.
        reply({XPCObject::endpoint(agentOf()->server->getEndpoint())});
    });
    object->handle(member::getSmartRoutingMode, [=](const XPCMessage& m, XPCReply reply) {
        agentOf()->agent->getSmartRoutingModeFor(wire::address(m.argument(0)), codeReply(reply));
    });
    object->handle(member::setSmartRoutingMode, [=](const XPCMessage& m, XPCReply reply) {
        const auto address = wire::address(m.argument(0));
        agentOf()->agent->setSmartRoutingModeFor(address, wire::code(m.argument(1)), boolReply(reply));
    });
    object->handle(member::fetchDeviceProfile, [=](const XPCMessage& m, XPCReply reply) {
        const auto address = wire::address(m.argument(0));
        agentOf()->agent->fetchDeviceProfileFor(address, wire::flag(m.argument(1)),
                                                [reply](const std::optional<BluetoothDeviceProfile>& profile) {
                                                    reply({wire::optional(profile, [](const auto& p) { return wire::profile(p); })});
                                                });
    });
    // The completion captures weak, not state, so a pending request does not keep State alive. The
    // sender's bus name is copied out at once, because the message is only a reference and may be
    // gone by the time the agent completes.
    object->handle(member::createPairingSession, [=](const XPCMessage& m, XPCReply reply) {
        const auto state = agentOf();
        state->agent->createPairingSessionWithRequiringProximityPairing(
            wire::flag(m.argument(0)),
            [weak, reply, owner = m.sender.busName](std::shared_ptr<BluetoothPairingProtocol> session) {
                auto state = weak.lock();
                // Fails the reply explicitly when the agent made no session or the service ended
                // meanwhile, so the client is not left waiting until its time-out.
                if (!state || !session) {
                    return reply.fail(platform::xpc::XPCError(platform::xpc::XPCError::Code::invalid, "No pairing session"));
                }
                reply({state->exportSession(std::move(session), owner)});
            });
    });
    return object;
}

// Exports a session and records it, then returns the endpoint that goes back to the client. The
// handlers share ownership of the session, so it lives while its object does.
XPCObject ClassicPeerAgentServer::State::exportSession(std::shared_ptr<BluetoothPairingProtocol> session,
                                                       const std::string& owner) {
    std::uint64_t id = 0;
    // Takes over the tokens retired so far and lets go of them when this function returns, after
    // the lock below is released. For example, session 0 is invalidated and its token waits in
    // retired; making session 1 swaps it out here, and session 0's object stops being served.
    std::vector<WexBase::Cancellable> ended;
    {
        WexBase::UnfairLockGuard held(lock);
        id = nextSession++;
        ended.swap(retired);
    }
    const std::weak_ptr<State> weak = weak_from_this();
    // Only the client that made the session may use it.
    const auto fromOwner = [owner](const XPCMessage& m) {
        if (m.sender.busName != owner) {
            throw platform::xpc::XPCError(platform::xpc::XPCError::Code::refused, "Not this session's client");
        }
    };
    auto object = std::make_shared<XPCExportedObject>();
    // Holds State weakly, because State stores the token of the object whose handlers contain this
    // lambda.
    const auto end = [weak, id]() {
        if (auto state = weak.lock()) state->endSession(id);
    };
    object->handleOneWay(member::activate, [weak, session, fromOwner](const XPCMessage& m) {
        fromOwner(m);
        const auto endpoint = m.argument(0).endpointValue();
        if (!endpoint) wire::throwInvalidArguments("the delegate's endpoint");
        const bool discovery = wire::flag(m.argument(1));
        auto state = weak.lock();
        // A one-way message has no reply to fail, so a service that has ended just ignores it.
        if (!state) return;
        // A proxy of the client's own object: the layer refuses an endpoint
        // of anyone but a connected client.
        session->activateWith(std::make_shared<DelegateProxy>(state->server->remoteObject(*endpoint)), discovery);
    });
    object->handleOneWay(member::pairDevice, [session, fromOwner](const XPCMessage& m) {
        fromOwner(m);
        session->pairDeviceWith(wire::address(m.argument(0)));
    });
    object->handleOneWay(member::invalidate, [session, end, fromOwner](const XPCMessage& m) {
        fromOwner(m);
        // The session is ended before its entry is removed. The handler's own copy of the pointer
        // keeps the session alive in between.
        session->invalidate();
        end();
    });
    object->handle(member::invalidateWithReply, [session, end, fromOwner](const XPCMessage& m, XPCReply reply) {
        fromOwner(m);
        // The reply and the removal wait for the session's own completion, so the client learns of
        // the end only after the teardown. Replying comes first, while the table still holds the
        // object.
        session->invalidateWith([reply, end]() {
            reply(none());
            end();
        });
    });
    object->handleOneWay(member::confirmPairing, [session, fromOwner](const XPCMessage& m) {
        fromOwner(m);
        session->confirmPairing(wire::flag(m.argument(0)));
    });
    // The answer comes from the session itself, not from the table: an invalidated session whose
    // token is still in retired can be asked too.
    object->handle(member::isValid, [session, fromOwner](const XPCMessage& m, XPCReply reply) {
        fromOwner(m);
        session->isValidWith([reply](bool valid) { reply({XPCObject::boolean(valid)}); });
    });
    // Exported without the lock, which is taken only for the insertion. The client cannot send to
    // the session yet, as it learns the endpoint from the reply, and that is built after the entry
    // exists. So an invalidate from the client will find its id.
    auto [endpoint, token] = server->exportObject(object);
    WexBase::UnfairLockGuard held(lock);
    sessions.emplace(id, Session{owner, std::move(session), std::move(token)});
    return XPCObject::endpoint(endpoint);
}

// The agent is set first, then the server is built with handlers that refer to State weakly, and
// last the departures are observed, which needs the server. Serving starts with resume(), not
// here.
ClassicPeerAgentServer::ClassicPeerAgentServer(std::shared_ptr<ClassicPeerAgentProtocol> agent,
                                               platform::xpc::XPCServer::Options options,
                                               platform::xpc::BusServiceAddress service)
    : state_(std::make_shared<State>()) {
    state_->agent = std::move(agent);
    state_->server = std::make_unique<platform::xpc::XPCServer>(std::move(service), state_->serviceObject(state_),
                                                                nullptr, std::move(options));
    // The token is kept in State, so departures are observed for as long as State lives. The name
    // passed in is matched against the owner stored with each session.
    state_->departures = state_->server->observeClientDepartures([weak = std::weak_ptr<State>(state_)](const std::string& name) {
        if (auto state = weak.lock()) state->clientLeft(name);
    });
}

ClassicPeerAgentServer::ClassicPeerAgentServer(std::shared_ptr<ClassicPeerAgentProtocol> agent,
                                               platform::xpc::XPCServer::Options options)
    : ClassicPeerAgentServer(std::move(agent), std::move(options), WexFoundation::XPCServiceID::bluetoothClassic()) {}

// Drops the live and the retired sessions' tokens under the lock, then shuts the server down
// outside it. The explicit invalidate is needed because a handler that is still running may hold
// State, and with it the server, beyond this destructor.
ClassicPeerAgentServer::~ClassicPeerAgentServer() {
    {
        WexBase::UnfairLockGuard lock(state_->lock);
        state_->sessions.clear();
        state_->retired.clear();
    }
    state_->server->invalidate();
}

void ClassicPeerAgentServer::resume() { state_->server->resume(); }

// Makes new proxies on each call for the clients connected at that moment. Ask again for each
// event rather than keeping the list, or clients that connect later will be missed.
std::vector<std::shared_ptr<BluetoothClassicClientProtocol>> ClassicPeerAgentServer::clients() const {
    std::vector<std::shared_ptr<BluetoothClassicClientProtocol>> proxies;
    for (auto& client : state_->server->clients()) proxies.push_back(std::make_shared<ClientProxy>(std::move(client)));
    return proxies;
}

// The reference is valid only while State lives, so it must not be kept beyond this object.
platform::xpc::XPCServer& ClassicPeerAgentServer::server() { return *state_->server; }

} // namespace WexClassic
