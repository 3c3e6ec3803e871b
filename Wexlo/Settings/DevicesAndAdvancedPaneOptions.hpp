#pragma once

// The Devices and Advanced panes' options over the application's services
// as its runtime made them (the shell's helper hub, the master switch's
// installer, the synced preferences, the host's device record, the widget
// cache cleaner, the power-event monitor, the device knowledge): what the
// settings environment hands the panes it makes.
//
//   auto* devices = new DeviceSettingsController2026(environment, liveDeviceSettingsOptions(services));
//   auto* advanced = new AdvancedSettingsController(environment, liveAdvancedSettingsOptions(services));

#include "Wexlo/Settings/Advanced/Qt/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"

namespace Wexlo {

// The services' shell, preferences, host device, widget cache, power-event
// monitor and knowledge must be set.
AdvancedSettingsController::Options liveAdvancedSettingsOptions(const SettingsEnvironment::Services& services);
DeviceSettingsController2026::Options liveDeviceSettingsOptions(const SettingsEnvironment::Services& services);

} // namespace Wexlo
