#pragma once

// The Devices and Advanced panes' options over the application's services
// as its runtime made them (the shell's helper hub, the master switch's
// installer, the synced preferences, the host's device record, the widget
// cache cleaner, the power-event monitor, the device knowledge): what the
// settings window hands the panes it makes.
//
//   auto* window = PreferencesWindowController::instantiate(environment, livePaneOptions(services));

#include "Wexlo/Settings/SettingsEnvironment.hpp"
#include "Wexlo/Settings/SettingsPaneOptions.hpp"

namespace Wexlo {

// The services' shell, preferences, host device, widget cache, power-event
// monitor and knowledge must be set.
AdvancedPaneOptions liveAdvancedSettingsOptions(const SettingsEnvironment::Services& services);
DevicesPaneOptions liveDeviceSettingsOptions(const SettingsEnvironment::Services& services);
// Both, each made anew for every pane.
SettingsPaneOptions livePaneOptions(const SettingsEnvironment::Services& services);

} // namespace Wexlo
