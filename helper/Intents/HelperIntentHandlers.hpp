#pragma once

// The intents the helper answers, registered in the process's intents
// registry (platform/intents), and the scripting method that runs them.
//
// HANDLERS
// - GetDevicesList: the live devices of the asked kind, filtered by their
//   connection to this computer (any, connected, disconnected) and by where
//   they were seen (nearby: by this computer; not nearby: relayed by another
//   host), each as an IntentDevice (identifier = the device's id, display
//   string = its display name, its address text, its kind and model).
// - ConnectHeadset: connects the headset it names (by identifier), else the
//   nearest one, through the device actions; success, or failure. Its
//   options are the live headsets.
// - DisconnectHeadset: the chosen headset (notFound when no live headset has
//   its identifier, notConnected when it is not connected to this computer)
//   or every connected headset; success, or failure when a disconnection
//   did not happen. Its options are the live headsets.
// Each handler blocks until the device actions answer (at most
// kActionBound); a handler made after the collaborators went answers failure.
//
// SCRIPTING: "RunIntent" (arguments: the intent's keyed form as JSON text;
// results: the response's code and its keyed form as JSON text, empty when
// a resolution stopped the run) on the scripting connection, so it passes
// the same-user check and the scripting gate like every other call. The
// text is decoded only against the registered intent classes; a text that
// is no intent, or an intent without a handler, is refused with
// "<interface>.Error.ArgumentsWrong" and its reason. The run happens on a
// worker, never on the main queue.
//
//   auto registrations = registerHelperIntentHandlers(*registry, collaborators);
//   addRunIntentMethod(scripting, registry);

#include "WexUI/DeviceActions/DeviceActionsService.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "platform/intents/IntentHandlerRegistry.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WexloHelper {

class ScriptingConnection;

inline constexpr std::chrono::seconds kActionBound{60};

struct HelperIntentCollaborators {
    std::function<std::vector<WexFoundation::Device>()> liveDevices;
    std::function<std::string(const WexFoundation::Device&)> displayName;
    // Held weakly by the handlers: the coordinator owns it.
    std::weak_ptr<WexUI::DeviceActionsService> deviceActions;
};

[[nodiscard]] std::vector<WexBase::Cancellable> registerHelperIntentHandlers(platform::intents::IntentHandlerRegistry& registry,
                                                                             HelperIntentCollaborators collaborators);

// The "RunIntent" method (before the connection starts).
void addRunIntentMethod(ScriptingConnection& connection, std::shared_ptr<platform::intents::IntentHandlerRegistry> registry);

} // namespace WexloHelper
