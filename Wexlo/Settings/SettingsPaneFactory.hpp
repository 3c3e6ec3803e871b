#pragma once
// Makes the settings window's eight panes, each named "<identifier>Pane"
// ("generalPane" ... "advancedPane"): each pane gets its base's options and
// its own, made here from the settings environment, never the environment
// itself; the Devices and Advanced panes take the options given too (a bare
// pane without them). The window asks it for a tab's item and makes the pane
// when the tab is first needed.
//
//   SettingsPaneFactory panes(environment, livePaneOptions(services));
//   tabs->addTabItem(panes.tabItem(SettingsTab::audio));
#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/SettingsPaneBaseOptions.hpp"
#include "Wexlo/Settings/SettingsPaneOptions.hpp"
#include "Wexlo/Settings/SettingsTab.hpp"

#include <memory>

class QWidget;

namespace Wexlo {

struct SettingsEnvironment;

class SettingsPaneFactory {
public:
    using Options = SettingsPaneOptions;

    explicit SettingsPaneFactory(std::shared_ptr<const SettingsEnvironment> environment, Options options = {});

    // A new pane of the tab, named "<identifier>Pane"; the caller owns it.
    QWidget* makePane(SettingsTab tab) const;
    // The tab's identifier, label and picture, and the maker of its pane (the
    // tab controller makes it when it is needed).
    PreferencesTabItem tabItem(SettingsTab tab) const;

    // What every pane's base takes of the environment.
    static SettingsPaneBaseOptions baseOptions(const SettingsEnvironment& environment);
    // The given options with the environment's alerts (and, for the Devices pane, its
    // screen values) where they have none.
    static DevicesPaneOptions devicesOptions(const SettingsEnvironment& environment, DevicesPaneOptions options);
    static AdvancedPaneOptions advancedOptions(const SettingsEnvironment& environment, AdvancedPaneOptions options);

private:
    std::shared_ptr<const SettingsEnvironment> environment_;
    Options options_;
};

} // namespace Wexlo
