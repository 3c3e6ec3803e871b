#pragma once
// What the settings window's panes take besides the settings environment:
// the Devices and Advanced panes' own options, each asked once per pane
// made; none leaves a bare pane in that tab. livePaneOptions() wires the
// application's.
//
//   auto* window = PreferencesWindowController::instantiate(environment, livePaneOptions(services));
#include "Wexlo/Settings/Advanced/AdvancedPaneOptions.hpp"
#include "Wexlo/Settings/Devices/DevicesPaneOptions.hpp"

#include <functional>

namespace Wexlo {

struct SettingsPaneOptions {
    std::function<DevicesPaneOptions()> devices{};
    std::function<AdvancedPaneOptions()> advanced{};
};

} // namespace Wexlo
