// How the helper overlay and the settings window look (golden images).
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/Settings/PreferencesTabViewController.hpp"
#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"

#include "testing/ui/GoldenImage.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Each case pairs a reason with the name of the stored image that its rendering must match, so a
// further reason needs both a row here and an image of that name.
TEST(SettingsGoldens, TheOverlayForEachReason) {
    const std::pair<Wexlo::HelperOverlayReason, const char*> cases[] = {
        {Wexlo::HelperOverlayReason::disabled, "helper-overlay-disabled"},
        {Wexlo::HelperOverlayReason::connectionFailed, "helper-overlay-connection-failed"},
    };
    for (const auto& [reason, name] : cases) {
        QWidget parent;
        parent.setWindowFlag(Qt::FramelessWindowHint);
        // The overlay is a child of the stack-allocated parent, which deletes it at the end of
        // each pass. Both callbacks do nothing because no button is pressed.
        auto* overlay = new Wexlo::SettingsTabHelperOverlayView(false, true, [](QObject*) {}, [] {}, &parent);
        overlay->setReason(reason);
        parent.resize(700, 460);
        // No layout manages the overlay, so it has to be given the parent's 700 by 460 rectangle
        // by hand, after the resize.
        overlay->setGeometry(parent.rect());
        parent.show();
        WexTesting::expectMatchesGolden(parent.grab().toImage(), name);
    }
}

// The settings window, 760 wide, on the pane of `tab`.
QImage settingsWindowOn(WexloSettingsTesting::SettingsTestEnvironment& test, const char* tab) {
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->showWindow(nullptr);
    test.settle();
    window->tabController()->selectWexloPreferencesTab(QString::fromLatin1(tab));
    test.settle();
    // Only the width is fixed. The height is read after the pane switch has settled, so the image
    // also records the height the window took for that pane.
    window->resize(760, window->height());
    test.settle();
    return window->grab().toImage();
}

TEST(SettingsGoldens, TheWindowOnGeneral) {
    WexloSettingsTesting::SettingsTestEnvironment test;
    // The values must be in place before settingsWindowOn builds the window that shows them.
    test.screenValues->values = {{"isHelperAppEnabled", true}, {"isAutomaticallyCheckForUpdatesEnabled", true}};
    WexTesting::expectMatchesGolden(settingsWindowOn(test, "general"), "settings-window-general");
}

// Each pane as the user opens it from its tab: grouped forms from the top,
// every tab with its icon.
TEST(SettingsGoldens, TheWindowOnEachPane) {
    const std::pair<const char*, const char*> cases[] = {
        {"proximity", "settings-window-action-hud"}, {"nowplaying", "settings-window-now-playing"},
        {"audio", "settings-window-audio"},          {"widgets", "settings-window-widgets"},
    };
    for (const auto& [tab, golden] : cases) {
        SCOPED_TRACE(tab);
        // A fresh environment for each tab keeps one pane's state out of the next image.
        WexloSettingsTesting::SettingsTestEnvironment test;
        test.screenValues->values = {{WexFoundation::SettingsKey::hideNativeVolumeHUD.rawValue, true},
                                     {WexFoundation::SettingsKey::nowPlayingHUDShowForActiveApp.rawValue, true}};
        WexTesting::expectMatchesGolden(settingsWindowOn(test, tab), golden);
    }
}

} // namespace
