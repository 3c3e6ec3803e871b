/*
 * Turns a settings tab into what the preferences window shows: a tab item with label and icon, and
 * the pane behind it. tabItem() builds no pane; it hands out a function that calls makePane() when
 * the pane is wanted. makePane() reduces the environment to the base options that the panes have
 * in common and adds the services the chosen pane uses. Panes receive copies of the environment's
 * functions and pointers, so an entry replaced in the environment later reaches only panes made
 * after that.
 */
#include "Wexlo/Settings/SettingsPaneFactory.hpp"

#include "Wexlo/Settings/Advanced/Qt/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/Audio/Qt/AudioSettingsController.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"
#include "Wexlo/Settings/General/Qt/GeneralSettingsController.hpp"
#include "Wexlo/Settings/NowPlaying/Qt/NowPlayingSettingsController.hpp"
#include "Wexlo/Settings/Proximity/Qt/ProximitySettingsController.hpp"
#include "Wexlo/Settings/SettingsBaseController.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"
#include "Wexlo/Settings/Shortcuts/Qt/AutomationSettingsController.hpp"
#include "Wexlo/Settings/Widgets/Qt/WidgetSettingsController.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

namespace {

// The label is owned text, while iconName is a bare pointer and must point to something that
// outlives the struct, as the string literals below do.
struct TabLook {
    std::string label;
    // The desktop theme's icon; the tab's own picture where the theme has none.
    const char* iconName;
};

// Labels are fetched at each call, so a tab item has the text that the localization returned when
// the item was made.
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
    // Reached only for a value outside the cases above; the label is then empty and iconName is
    // null.
    return {};
}

} // namespace

SettingsPaneFactory::SettingsPaneFactory(std::shared_ptr<const SettingsEnvironment> environment, Options options)
    : environment_(std::move(environment)), options_(std::move(options)) {}

// Copying helperConnectionLost matters most here: it is a shared pointer, so the panes read and
// write one record. If it were left out, the default would give each pane a record of its own, and
// a pane opened after the connection was lost would assume that the helper is reachable.
SettingsPaneBaseOptions SettingsPaneFactory::baseOptions(const SettingsEnvironment& environment) {
    return {.mainQueue = environment.mainQueue,
            .background = environment.background,
            .hasHelperConnection = environment.hasHelperConnection,
            .helperConnectionLost = environment.helperConnectionLost,
            .isHelperAppEnabled = environment.isHelperAppEnabled,
            .isHelperAgentEnabled = environment.isHelperAgentEnabled,
            .setHelperAppEnabled = environment.setHelperAppEnabled,
            .launchHelper = environment.launchHelper,
            .openLoginItems = environment.openLoginItems,
            .visibleFrameForWindow = environment.visibleFrameForWindow,
            .mainScreenVisibleFrame = environment.mainScreenVisibleFrame};
}

// Fills only the gaps: alerts or screen values that the caller's options already carry win over
// those of the environment.
DevicesPaneOptions SettingsPaneFactory::devicesOptions(const SettingsEnvironment& environment, DevicesPaneOptions options) {
    if (!options.alerts) options.alerts = environment.alerts;
    if (!options.screenValues) options.screenValues = environment.screenValues;
    return options;
}

AdvancedPaneOptions SettingsPaneFactory::advancedOptions(const SettingsEnvironment& environment, AdvancedPaneOptions options) {
    if (!options.alerts) options.alerts = environment.alerts;
    return options;
}

// The new pane is given no parent here, so the caller must take ownership of it. A new tab needs a
// case in the switch, because the pane is used right after it.
QWidget* SettingsPaneFactory::makePane(SettingsTab tab) const {
    const auto& environment = *environment_;
    // The base options are moved from in whichever branch runs, so they must not be read after the
    // switch.
    auto base = baseOptions(environment);
    QWidget* pane = nullptr;
    switch (tab) {
    case SettingsTab::general:
        pane = new GeneralSettingsController(
            std::move(base), {.screenValues = environment.screenValues,
                              .offersAutomaticUpdates = environment.offersAutomaticUpdates,
                              .setAutomaticallyCheckForUpdates = environment.setAutomaticallyCheckForUpdates,
                              .setAutomaticallyDownloadsUpdates = environment.setAutomaticallyDownloadsUpdates,
                              .alerts = environment.alerts});
        break;
    case SettingsTab::proximity: pane = new ProximitySettingsController(std::move(base), environment.screenValues); break;
    case SettingsTab::nowplaying: pane = new NowPlayingSettingsController(std::move(base), environment.screenValues); break;
    case SettingsTab::devices:
        // options_.devices is called for each pane made, so it can supply fresh options every
        // time. If it is empty, the tab gets a plain base pane, which has no content of its own
        // but still follows the helper overlay. The cast gives both branches of the conditional
        // the common type QWidget*.
        pane = options_.devices ? static_cast<QWidget*>(new DeviceSettingsController2026(
                                      std::move(base), devicesOptions(environment, options_.devices())))
                                : new SettingsBaseController(std::move(base));
        break;
    case SettingsTab::audio: pane = new AudioSettingsController(std::move(base), environment.screenValues); break;
    case SettingsTab::shortcuts:
        // The portal check is passed on uncalled, since it may block and making a pane must not
        // wait for it.
        pane = new AutomationSettingsController(std::move(base), {.keyboardShortcuts = environment.keyboardShortcuts,
                                                                  .openShortcutsHelp = environment.openShortcutsHelp,
                                                                  .globalShortcutsOffered = environment.globalShortcutsOffered});
        break;
    case SettingsTab::widgets:
        pane = new WidgetSettingsController(std::move(base), {.fetchWidgetManagerClient = environment.fetchWidgetManagerClient,
                                                              .activateDisplayManager = environment.activateDisplayManager,
                                                              .alerts = environment.alerts});
        break;
    case SettingsTab::advanced:
        // Works as for the devices tab: without an options function the tab shows the bare base
        // pane.
        pane = options_.advanced ? static_cast<QWidget*>(new AdvancedSettingsController(
                                       std::move(base), advancedOptions(environment, options_.advanced())))
                                 : new SettingsBaseController(std::move(base));
        break;
    }
    // The name is built from the same identifier that tabItem() uses, so an identifier "audio"
    // would give "audioPane". Changing an identifier renames both.
    pane->setObjectName(QString::fromUtf8(identifier(tab)) + QStringLiteral("Pane"));
    return pane;
}

PreferencesTabItem SettingsPaneFactory::tabItem(SettingsTab tab) const {
    const auto look = lookOf(tab);
    const QString name = QString::fromUtf8(identifier(tab));
    // The lambda captures a copy of the factory, not a pointer to it. It therefore works after
    // this factory is gone and keeps the environment alive, and each call makes another pane.
    return {.identifier = name,
            .label = QString::fromStdString(look.label),
            .image = settingsTabIcon(QString::fromLatin1(look.iconName), name),
            .makeViewController = [factory = *this, tab] { return factory.makePane(tab); }};
}

} // namespace Wexlo
