#pragma once
// The settings window's tabs as the window is built: identifier, label,
// image and pane of every tab but "widgets" (added by the tab controller),
// in display order.
#include "Wexlo/Settings/PreferencesTabViewController.hpp"

#include <memory>
#include <vector>

namespace Wexlo {

std::vector<PreferencesTabItem> preferencesInterfaceTabs(const std::shared_ptr<const SettingsEnvironment>& environment);
// The pane of the "widgets" tab.
QWidget* makeWidgetsPane(const std::shared_ptr<const SettingsEnvironment>& environment);

} // namespace Wexlo
