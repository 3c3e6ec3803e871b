/*
 * Exports an org.bluez.Agent1 object and filters what BlueZ asks of it. Each method is registered
 * through one of three helpers: refused ones are turned down on the spot, forwarded ones must name
 * the device being paired, and bare ones carry no device. All of them first check that the sender
 * owns org.bluez. What passes is unpacked into an AgentRequest and given to the handler, which
 * then owes BlueZ the answer through reply(), replyText() or refuse().
 */
#include "platform/bluetooth/classic/BluezPairingAgent.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <sdbus-c++/sdbus-c++.h>

namespace platform::bluetooth::classic {

namespace {

constexpr const char* kAgentInterface = "org.bluez.Agent1";

const platform::log::Logger& agentLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezPairingAgent");
    return log;
}

// Shared by all method callbacks of one agent. Both checks answer the call themselves when they
// fail, so a caller that gets false must just return and not reply again.
struct Screen {
    std::weak_ptr<BluezObjectManager> bluez;
    std::string devicePath;
    BluezPairingAgent::Handler handler;

    // True when the call comes from org.bluez's owner; else it is refused.
    bool fromBluez(const sdbus::MethodCall& call, const char* method) const {
        const auto client = bluez.lock();
        // The sender is a unique bus name and is compared with the current owner's. Without the
        // test for an empty owner, a call with an empty sender would match while BlueZ is not
        // running.
        if (client && !client->serviceOwner().empty() && call.getSender() == client->serviceOwner()) return true;
        agentLog().error(std::string("Refused ") + method + " from a sender that is not org.bluez");
        BluezPairingAgent::refuse(call, BluezCallError::Code::rejected);
        return false;
    }

    // Reads the device argument; true when it is the device being paired.
    bool forOurDevice(sdbus::MethodCall& call, const char* method) const {
        sdbus::ObjectPath device;
        try {
            // Reading moves the message on: the device comes first in every forwarded call, and
            // the later reads continue with the argument after it.
            call >> device;
        } catch (const sdbus::Error&) {
            BluezPairingAgent::refuse(call, BluezCallError::Code::rejected);
            return false;
        }
        if (device == devicePath) return true;
        agentLog().error(std::string("Refused ") + method + " for a device that is not being paired");
        BluezPairingAgent::refuse(call, BluezCallError::Code::rejected);
        return false;
    }
};

} // namespace

std::unique_ptr<BluezPairingAgent> BluezPairingAgent::exportOn(BluezObjectManager& bluez, const std::string& path,
                                                               std::string devicePath, Handler handler) {
    // The client is held weakly, so the exported methods do not keep it and its connection alive.
    auto screen = std::make_shared<Screen>(Screen{bluez.weak_from_this(), std::move(devicePath), std::move(handler)});
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<BluezPairingAgent> agent(new BluezPairingAgent());
    try {
        agent->object_ = sdbus::createObject(bluez.connection(), path);
        auto& object = *agent->object_;
        // Asks that BlueZ may make of an agent and that we never grant.
        const auto refused = [&object, screen](const char* method, const char* signature, const char* output) {
            // The callback keeps the method name as a bare pointer, so it must be a string literal
            // or otherwise outlive the object.
            object.registerMethod(kAgentInterface, method, signature, output, [screen, method](sdbus::MethodCall call) {
                if (!screen->fromBluez(call, method)) return;
                agentLog().notice(std::string("Refused ") + method);
                refuse(call, BluezCallError::Code::rejected);
            });
        };
        refused("RequestAuthorization", "o", "");
        refused("AuthorizeService", "os", "");
        // A passkey would have to be typed here; the user types it on the device instead.
        refused("RequestPasskey", "o", "u");

        // Asks about our device that the pairing answers.
        const auto forwarded = [&object, screen](const char* method, const char* signature, const char* output,
                                                 AgentRequest::Kind kind) {
            object.registerMethod(kAgentInterface, method, signature, output, [screen, method, kind](sdbus::MethodCall call) {
                if (!screen->fromBluez(call, method) || !screen->forOurDevice(call, method)) return;
                AgentRequest request{.kind = kind};
                try {
                    // The reads must follow the registered signature. In "ouq" the object path is
                    // already taken, leaving a 32-bit passkey and a 16-bit count of entered
                    // digits.
                    if (kind == AgentRequest::Kind::displayPinCode) call >> request.text;
                    if (kind == AgentRequest::Kind::displayPasskey) call >> request.value >> request.entered;
                    if (kind == AgentRequest::Kind::confirmation) call >> request.value;
                } catch (const sdbus::Error&) {
                    return refuse(call, BluezCallError::Code::rejected);
                }
                agentLog().debug(std::string("BlueZ called ") + method);
                // From here the handler owns the answer: this callback sends none, so a handler
                // that neither replies nor keeps the call leaves BlueZ waiting.
                screen->handler(request, call);
            });
        };
        forwarded("RequestPinCode", "o", "s", AgentRequest::Kind::pinCode);
        forwarded("DisplayPinCode", "os", "", AgentRequest::Kind::displayPinCode);
        forwarded("DisplayPasskey", "ouq", "", AgentRequest::Kind::displayPasskey);
        forwarded("RequestConfirmation", "ou", "", AgentRequest::Kind::confirmation);

        // Calls without a device.
        const auto bare = [&object, screen](const char* method, AgentRequest::Kind kind) {
            object.registerMethod(kAgentInterface, method, "", "", [screen, method, kind](sdbus::MethodCall call) {
                if (!screen->fromBluez(call, method)) return;
                screen->handler(AgentRequest{.kind = kind}, call);
            });
        };
        bare("Cancel", AgentRequest::Kind::cancel);
        bare("Release", AgentRequest::Kind::release);
        // Comes after all methods are registered, as it is what publishes them on the bus.
        object.finishRegistration();
    } catch (const sdbus::Error& error) {
        agentLog().error("Cannot export the pairing agent: " + error.getMessage());
        // The partly built object is destroyed with the local pointer on return, and the caller
        // sees null.
        return nullptr;
    }
    return agent;
}

BluezPairingAgent::~BluezPairingAgent() = default;

void BluezPairingAgent::reply(const sdbus::MethodCall& call) {
    // A D-Bus caller can flag that it wants no reply; none may be sent then.
    if (call.doesntExpectReply()) return;
    try {
        call.createReply().send();
    } catch (const sdbus::Error&) {
    }
}

void BluezPairingAgent::replyText(const sdbus::MethodCall& call, const std::string& text) {
    if (call.doesntExpectReply()) return;
    try {
        auto reply = call.createReply();
        reply << text;
        reply.send();
    } catch (const sdbus::Error&) {
    }
}

void BluezPairingAgent::refuse(const sdbus::MethodCall& call, BluezCallError::Code why) {
    if (call.doesntExpectReply()) return;
    try {
        // The error name is what BlueZ acts on, so it comes from the code; the text is the same
        // for all refusals.
        call.createErrorReply(sdbus::Error(std::string(BluezCallError::dbusName(why)), "Refused by the pairing agent")).send();
    } catch (const sdbus::Error&) {
    }
}

} // namespace platform::bluetooth::classic
