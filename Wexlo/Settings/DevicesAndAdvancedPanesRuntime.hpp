#pragma once

// The Devices and Advanced panes' options over the application's services
// (the shell's helper hub, the master switch's installer, the synced
// preferences) and the process's shared ones its runtime installed (the
// host's device record, the widget cache cleaner, the device knowledge):
// what the settings environment hands the panes it makes.
//
//   auto* devices = new DeviceSettingsController2026(environment, liveDeviceSettingsOptions(services));
//   auto* advanced = new AdvancedSettingsController(environment, liveAdvancedSettingsOptions(services));

#include "Wexlo/Settings/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/DeviceSettingsController2026.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"

namespace Wexlo {

// The services' shell and preferences must be set.
AdvancedSettingsController::Options liveAdvancedSettingsOptions(const SettingsEnvironment::Services& services);
DeviceSettingsController2026::Options liveDeviceSettingsOptions(const SettingsEnvironment::Services& services);

} // namespace Wexlo
