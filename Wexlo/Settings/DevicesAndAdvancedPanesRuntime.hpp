#pragma once

// The Devices and Advanced panes' options over the process's services, as its
// runtime installed them (the shell's helper hub, the synced preferences, the
// host's device record, the widget cache cleaner, the device knowledge):
// what the settings window hands the panes it makes.
//
//   auto* devices = new DeviceSettingsController2026(liveDeviceSettingsOptions());
//   auto* advanced = new AdvancedSettingsController(liveAdvancedSettingsOptions());

#include "Wexlo/Settings/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/DeviceSettingsController2026.hpp"

namespace Wexlo {

// The runtime must have installed the shell's hub and the synced preferences.
AdvancedSettingsController::Options liveAdvancedSettingsOptions();
DeviceSettingsController2026::Options liveDeviceSettingsOptions();

} // namespace Wexlo
