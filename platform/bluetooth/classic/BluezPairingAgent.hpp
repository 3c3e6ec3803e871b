#pragma once

// The org.bluez.Agent1 object of one pairing, exported on the pairing's own
// bus connection (BlueZ asks the agent registered by the connection that
// called Device1.Pair). It screens every call and hands on only those its
// pairing can answer:
//
//   auto agent = BluezPairingAgent::exportOn(*bluez, "/org/wexlo/bluetooth/agent", devicePath,
//                                            [](const AgentRequest& request, const sdbus::MethodCall& call) { ... });
//
// GUARANTEES
// - Calls from anyone but the current owner of org.bluez, calls about any
//   other device, RequestAuthorization, AuthorizeService and RequestPasskey
//   (nothing here can type a passkey) are answered `rejected` (BlueZ's name
//   for it, from BluezCallError) and never reach the handler.
// - The handler runs on the bus thread and must answer the call itself (at
//   once or later, with reply()/replyText()/refuse() on the bus thread); it
//   must not wait there.
// - Nothing logged here carries a PIN, a passkey or a compared value.
// - Made and destroyed on the bus thread, never inside one of its own calls.

#include "platform/bluetooth/BluezCallError.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace sdbus {
class IObject;
class MethodCall;
} // namespace sdbus

namespace platform::bluetooth {
class BluezObjectManager;
}

namespace platform::bluetooth::classic {

// A call of BlueZ to the agent that passed the screening.
struct AgentRequest {
    enum class Kind {
        // RequestPinCode: answer with replyText(pin).
        pinCode,
        // DisplayPinCode (text) and DisplayPasskey (value, entered).
        displayPinCode,
        displayPasskey,
        // RequestConfirmation of `value`: reply() accepts, refuse() declines.
        confirmation,
        // Cancel: BlueZ gave up the request it sent last.
        cancel,
        // Release: BlueZ dropped the agent.
        release,
    };
    Kind kind = Kind::cancel;
    std::string text{};
    std::uint32_t value = 0;
    std::uint16_t entered = 0;
};

class BluezPairingAgent {
public:
    using Handler = std::function<void(const AgentRequest&, const sdbus::MethodCall&)>;

    // Exports the agent at `path`; null when the object cannot be exported.
    static std::unique_ptr<BluezPairingAgent> exportOn(BluezObjectManager& bluez, const std::string& path,
                                                       std::string devicePath, Handler handler);
    ~BluezPairingAgent();

    // Answers a call: success without values, a text, or an error name. A
    // call that wants no reply, or a lost bus, is passed over silently.
    static void reply(const sdbus::MethodCall& call);
    static void replyText(const sdbus::MethodCall& call, const std::string& text);
    static void refuse(const sdbus::MethodCall& call, BluezCallError::Code why);

private:
    BluezPairingAgent() = default;
    std::unique_ptr<sdbus::IObject> object_;
};

} // namespace platform::bluetooth::classic
