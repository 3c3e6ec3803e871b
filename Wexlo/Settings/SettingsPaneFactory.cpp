#include "Wexlo/Settings/SettingsPaneFactory.hpp"

#include "Wexlo/Settings/Advanced/Qt/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/Audio/Qt/AudioSettingsController.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"
#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsController.hpp"
#include "Wexlo/Settings/Proximity/Qt/ProximitySettingsController.hpp"
#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/Shortcuts/Qt/AutomationSettingsController.hpp"
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsController.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

namespace {

struct TabLook {
    std::string label;
    // The desktop theme's icon; the tab's own picture where the theme has none.
    const char* iconName;
};

TabLook lookOf(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general: return {WexloStrings::loc_SettingsTabGeneral(), "preferences-system"};
    case SettingsTab::proximity: return {WexloStrings::loc_SettingsTabProximity(), "preferences-desktop-notification"};
    case SettingsTab::nowplaying: return {WexloStrings::loc_SettingsTabNowPlaying(), "media-playback-start"};
    case SettingsTab::devices: return {WexloStrings::loc_SettingsTabDevices(), "audio-headphones"};
    case SettingsTab::audio: return {WexloStrings::loc_SettingsTabAudio(), "audio-volume-high"};
    case SettingsTab::shortcuts: return {WexloStrings::loc_SettingsTabShortcuts(), "preferences-desktop-keyboard-shortcuts"};
    case SettingsTab::widgets: return {WexFoundation::LocalizedStrings::DESKTOP_WIDGETS_TAB_TITLE(), "view-grid"};
    case SettingsTab::advanced: return {WexloStrings::loc_SettingsTabAdvanced(), "preferences-other"};
    }
    return {};
}

} // namespace

SettingsPaneFactory::SettingsPaneFactory(std::shared_ptr<const SettingsEnvironment> environment, Options options)
    : environment_(std::move(environment)), options_(std::move(options)) {}

QWidget* SettingsPaneFactory::makePane(SettingsTab tab) const {
    QWidget* pane = nullptr;
    switch (tab) {
    case SettingsTab::general: pane = new GeneralSettingsController(environment_); break;
    case SettingsTab::proximity: pane = new ProximitySettingsController(environment_); break;
    case SettingsTab::nowplaying: pane = new NowPlayingSettingsController(environment_); break;
    case SettingsTab::devices:
        pane = options_.devices ? static_cast<QWidget*>(new DeviceSettingsController2026(environment_, options_.devices()))
                                : new SettingsBaseController(environment_);
        break;
    case SettingsTab::audio: pane = new AudioSettingsController(environment_); break;
    case SettingsTab::shortcuts: pane = new AutomationSettingsController(environment_); break;
    case SettingsTab::widgets: pane = new WidgetSettingsController(environment_); break;
    case SettingsTab::advanced:
        pane = options_.advanced ? static_cast<QWidget*>(new AdvancedSettingsController(environment_, options_.advanced()))
                                 : new SettingsBaseController(environment_);
        break;
    }
    pane->setObjectName(QString::fromUtf8(identifier(tab)) + QStringLiteral("Pane"));
    return pane;
}

PreferencesTabItem SettingsPaneFactory::tabItem(SettingsTab tab) const {
    const auto look = lookOf(tab);
    const QString name = QString::fromUtf8(identifier(tab));
    return {.identifier = name,
            .label = QString::fromStdString(look.label),
            .image = settingsTabIcon(QString::fromLatin1(look.iconName), name),
            .makeViewController = [factory = *this, tab] { return factory.makePane(tab); }};
}

} // namespace Wexlo
