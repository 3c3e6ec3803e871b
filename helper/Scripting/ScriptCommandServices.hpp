#pragma once

// The collaborators every script command reaches: device resolution and the
// action checks, the helper's device facts and classic controls, a new
// device-actions client per command, the coordinator's headset choices and
// automation actions, and the audio router's spatial-audio change. Held
// through a shared pointer, so that work a command left running keeps them.

#include "helper/Scripting/ScriptBatteryModel.hpp"
#include "helper/Scripting/ScriptClassicControls.hpp"
#include "helper/Scripting/ScriptDeviceActionChecks.hpp"
#include "helper/Scripting/ScriptDeviceResolver.hpp"

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexFoundation/Device/SpatialAudioSettings.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace WexloHelper {

struct ScriptCommandServices {
    // checks are made over resolver; all non-null.
    std::shared_ptr<const ScriptDeviceResolver> resolver;
    std::shared_ptr<const ScriptDeviceActionChecks> checks;
    std::shared_ptr<const ScriptDeviceFacts> facts;
    std::shared_ptr<ScriptClassicControls> classic;
    // A new client for one command (the helper's own actions, in process).
    std::function<std::shared_ptr<WexUI::DeviceActionsClient>()> makeActionsClient;
    // The coordinator's choices; any thread.
    std::function<std::optional<WexFoundation::Device>()> favoriteHeadset;
    std::function<std::optional<WexFoundation::Device>()> nearestHeadset;
    // Starts a registered action (AutomationService::run); on the main queue.
    std::function<void(std::string_view identifier)> runAction;
    // Applies the settings to the current output route; on the main queue;
    // a failure is the router's own to log.
    std::function<void(const WexFoundation::SpatialAudioSettings&)> applySpatialAudioSettings;
    // The device objects' batteries and battery alerts (over resolver and
    // the battery-alert storage).
    std::shared_ptr<const ScriptBatteryModel> batteries;
    // Whether the helper's windows reach a screen: without one the window
    // commands refuse rather than answer done for what nobody sees.
    bool showsWindows = true;
};

} // namespace WexloHelper
