#pragma once

// The helper runtime's scripting and intents, made from the parts before it:
//   - the process's intents registry with the helper's handlers
//     (helper/Intents/HelperIntentHandlers.hpp) over the live devices, the
//     registry's names, the device actions, the display and the audio side,
//     registered at launch and run by the scripting connection's "RunIntent";
//     the firmware service answers their latest versions where the build
//     names a host of its own;
//   - the scripting gate (ScriptingAccessGate) with the helper's delegate
//     over the preferences' scriptingEnabled, attached when made, and the
//     scripting connection (ScriptingConnection) that hands it each call,
//     served once the helper serves.
//
// GUARANTEES
// - start() serves scripting; without the helper's name, or with the feeds
//   down, the helper runs on without it (said).
// - stopCalls() ends the connection's calls before the rest of the runtime
//   stops (what they posted runs before the main queue drains); stop() ends
//   the intents' registrations.

#include "helper/Runtime/AudioAndKeysPart.hpp"
#include "helper/Runtime/DeviceChangeConsumersPart.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"
#include "helper/Scripting/HelperScriptingServices.hpp"
#include "helper/Scripting/ScriptingAccessGate.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::intents {
class IntentHandlerRegistry;
}

namespace WexCore {
class DeviceFirmwareUpdateChecker;
}

namespace WexloHelper {

class WexloScriptingAccessDelegate;

class ScriptingAndIntentsPart {
public:
    ScriptingAndIntentsPart(FeedsAndStorePart& feedsAndStore, AudioAndKeysPart& audioAndKeys,
                            DeviceChangeConsumersPart& deviceChanges, std::function<void(std::string_view)> say,
                            bool showsWindows);
    ~ScriptingAndIntentsPart();
    ScriptingAndIntentsPart(const ScriptingAndIntentsPart&) = delete;
    ScriptingAndIntentsPart& operator=(const ScriptingAndIntentsPart&) = delete;

    // Where scripting calls are handed before they are decoded.
    const ScriptingAccessGate& gate() const { return gate_; }
    // At launch, on the main queue.
    void registerIntents();
    void start();
    void stopCalls();
    void stop();

private:
    FeedsAndStorePart& feedsAndStore_;
    AudioAndKeysPart& audioAndKeys_;
    WexUI::WexServicesCoordinator& coordinator_;
    const std::function<void(std::string_view)> say_;
    const bool showsWindows_;
    // The process's intents: their handlers, run by scripting's "RunIntent".
    const std::shared_ptr<platform::intents::IntentHandlerRegistry> intents_;
    std::vector<WexBase::Cancellable> intentRegistrations_;
    // The firmware service's client of the intents; none without a configured service.
    std::shared_ptr<WexCore::DeviceFirmwareUpdateChecker> firmware_;
    const std::shared_ptr<WexloScriptingAccessDelegate> delegate_;
    ScriptingAccessGate gate_;
    // The device methods; they outlive the connection's calls.
    std::optional<HelperScriptingServices> devices_;
    // Every call passes the gate before it is decoded.
    ScriptingConnection connection_{gate_};
};

} // namespace WexloHelper
