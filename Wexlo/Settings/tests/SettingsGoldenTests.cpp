// How the helper overlay and the settings window look (golden images).
#include "SettingsTestEnvironment.hpp"

#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"

#include "testing/ui/GoldenImage.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(SettingsGoldens, TheOverlayForEachReason) {
    const std::pair<Wexlo::HelperOverlayReason, const char*> cases[] = {
        {Wexlo::HelperOverlayReason::disabled, "helper-overlay-disabled"},
        {Wexlo::HelperOverlayReason::connectionFailed, "helper-overlay-connection-failed"},
    };
    for (const auto& [reason, name] : cases) {
        QWidget parent;
        parent.setWindowFlag(Qt::FramelessWindowHint);
        auto* overlay = new Wexlo::SettingsTabHelperOverlayView(false, true, [](QObject*) {}, [] {}, &parent);
        overlay->setReason(reason);
        parent.resize(700, 460);
        overlay->setGeometry(parent.rect());
        parent.show();
        WexTesting::expectMatchesGolden(parent.grab().toImage(), name);
    }
}

TEST(SettingsGoldens, TheWindowOnGeneral) {
    WexloSettingsTesting::SettingsTestEnvironment test;
    test.screenValues->values = {{"isHelperAppEnabled", true}, {"isAutomaticallyCheckForUpdatesEnabled", true}};
    std::unique_ptr<Wexlo::PreferencesWindowController> window(Wexlo::PreferencesWindowController::instantiate(test.environment));
    window->setWindowFlag(Qt::FramelessWindowHint);
    window->showWindow(nullptr);
    test.settle();
    window->resize(760, window->height());
    test.settle();
    WexTesting::expectMatchesGolden(window->grab().toImage(), "settings-window-general");
}

} // namespace
