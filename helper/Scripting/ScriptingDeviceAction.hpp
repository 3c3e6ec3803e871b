#pragma once

// The device actions a script can see, each identified by its fixed text
// ("connect", "set listening mode" ...); a text converts back only on an
// exact, case-sensitive match.

#include <optional>
#include <string_view>

namespace WexloHelper {

enum class ScriptingDeviceAction {
    connect,
    disconnect,
    setListeningMode,
    toggleListeningMode,
    setSpatialAudioMode,
    toggleSpatialAudioMode,
    showStatusWindow,
    showDeviceMenu,
    configureBatteryAlerts,
    setLowBatteryAlert,
    setChargedBatteryAlert,
    deleteBatteryAlerts,
    pin,
    favorite,
};

std::string_view text(ScriptingDeviceAction action);
std::optional<ScriptingDeviceAction> scriptingDeviceAction(std::string_view text);

} // namespace WexloHelper
