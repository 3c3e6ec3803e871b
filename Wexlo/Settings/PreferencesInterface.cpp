#include "Wexlo/Settings/PreferencesInterface.hpp"

#include "Wexlo/Settings/Audio/Qt/AudioSettingsController.hpp"
#include "Wexlo/Settings/Shortcuts/Qt/AutomationSettingsController.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"
#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsController.hpp"
#include "Wexlo/Settings/Proximity/Qt/ProximitySettingsController.hpp"
#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsController.hpp"
#include "Wexlo/Settings/SettingsTab.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

namespace {

// The desktop theme's icon where it has one, else the tab's own picture.
PreferencesTabItem item(SettingsTab tab, const std::string& label, const char* iconName, QWidget* pane) {
    const QString name = QString::fromUtf8(identifier(tab));
    pane->setObjectName(name + QStringLiteral("Pane"));
    return {.identifier = name,
            .label = QString::fromStdString(label),
            .image = settingsTabIcon(QString::fromLatin1(iconName), name),
            .viewController = pane};
}

} // namespace

// The devices and advanced panes come from the environment (a bare pane
// without it); the shortcuts pane comes with its own controller.
std::vector<PreferencesTabItem> preferencesInterfaceTabs(const std::shared_ptr<const SettingsEnvironment>& environment) {
    std::vector<PreferencesTabItem> tabs;
    tabs.push_back(item(SettingsTab::general, WexloStrings::loc_SettingsTabGeneral(), "preferences-system",
                        new GeneralSettingsController(environment)));
    tabs.push_back(item(SettingsTab::proximity, WexloStrings::loc_SettingsTabProximity(), "preferences-desktop-notification",
                        new ProximitySettingsController(environment)));
    tabs.push_back(item(SettingsTab::nowplaying, WexloStrings::loc_SettingsTabNowPlaying(), "media-playback-start",
                        new NowPlayingSettingsController(environment)));
    tabs.push_back(item(SettingsTab::devices, WexloStrings::loc_SettingsTabDevices(), "audio-headphones",
                        environment->makeDevicesPane ? environment->makeDevicesPane(environment)
                                                     : new SettingsBaseController(environment)));
    tabs.push_back(item(SettingsTab::audio, WexloStrings::loc_SettingsTabAudio(), "audio-volume-high",
                        new AudioSettingsController(environment)));
    tabs.push_back(item(SettingsTab::shortcuts, WexloStrings::loc_SettingsTabShortcuts(), "preferences-desktop-keyboard-shortcuts",
                        new AutomationSettingsController(environment)));
    tabs.push_back(item(SettingsTab::advanced, WexloStrings::loc_SettingsTabAdvanced(), "preferences-other",
                        environment->makeAdvancedPane ? environment->makeAdvancedPane(environment)
                                                      : new SettingsBaseController(environment)));
    return tabs;
}

QWidget* makeWidgetsPane(const std::shared_ptr<const SettingsEnvironment>& environment) {
    auto* pane = new WidgetSettingsController(environment);
    pane->setObjectName(QStringLiteral("widgetsPane"));
    return pane;
}

} // namespace Wexlo
