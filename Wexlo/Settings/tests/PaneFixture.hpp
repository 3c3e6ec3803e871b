#pragma once

// The settings panes over real synced preferences: a persistent registry and
// battery-alert storage on the settings store in a temporary folder
// (WEXLO_HOME inside it), the main queue driven by the Qt loop on the
// fixture's manual clock, a scripted alert presenter and a settings
// environment over them with a connected helper. The registry knows
// three headsets with product identifiers and addresses.

#include "WexCore/tests/Preferences/RegistryPreferencesFixture.hpp"

#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"

#include "platform/ui/EventLoopQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>

#include <memory>
#include <string>

namespace PaneTesting {

inline WexFoundation::DeviceDescription paneHeadset(std::string id, const char* address, std::string name) {
    auto description = PreferencesTesting::storedHeadset(std::move(id), address);
    description.name = std::move(name);
    description.pid = 8194;
    return description;
}

class PaneTest : public PreferencesTesting::RegistryPreferencesTest {
protected:
    PaneTest()
        : loop_(std::make_unique<Scope>(
              platform::dispatch::mainQueueInstance().install(platform::ui::makeEventLoopQueue("panes", &clock)))) {
        devices->setDevices({alpha, beta, gamma});
        // Battery alerts find their devices in the registry, as in the application.
        prefs.reset();
        prefs = WexCore::SyncedPreferences::make(
            {.store = store, .appGroupScope = groupScope(), .groupDefaults = group.get(), .deviceDescriptions = devices,
             .targetResolver = std::make_shared<WexCore::RegistryBatteryAlertsTargetResolver>(devices),
             .keychain = keychain, .secretsLockPath = root() / "HostSwapKeys.lock", .clock = &clock});
        environment = std::make_shared<Wexlo::SettingsEnvironment>(
            Wexlo::SettingsEnvironment{.mainQueue = platform::dispatch::mainQueue(), .background = platform::dispatch::mainQueue()});
        environment->standardDefaults = platform::defaults::Defaults::open("pane-tests", root() / "Preferences");
        environment->hasHelperConnection = connected;
        environment->isHelperAppEnabled = [] { return true; };
        environment->isHelperAgentEnabled = [] { return true; };
        environment->setHelperAppEnabled = [](bool, QObject*, Wexlo::SettingsEnvironment::Completion) {};
        environment->launchHelper = [] { return true; };
        environment->openLoginItems = [] {};
        environment->visibleFrameForWindow = [](const QWidget*) { return std::optional<QRect>(QRect(0, 0, 1280, 900)); };
        environment->mainScreenVisibleFrame = [] { return std::optional<QRect>(QRect(0, 0, 1280, 900)); };
        environment->setWindowFrame = [](QWidget*, const QRectF&) {};
        environment->alerts = alerts;
    }

    ~PaneTest() override {
        alerts->dismissAll();
        settle();
        loop_.reset();
    }

    // Runs the Qt loop until the queued work (alert replies, deletions) has run.
    void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Answers the oldest open alert with the button at `index` and lets the reply run.
    void answer(std::size_t index) {
        ASSERT_TRUE(alerts->answer(index));
        settle();
    }

    WexFoundation::ModernBatteryAlertConfiguration::Target targetOf(const WexFoundation::DeviceDescription& description) {
        return WexFoundation::batteryAlertTarget(description, *devices);
    }

    const WexFoundation::DeviceDescription alpha = paneHeadset("ALPHA", "20:00:00:00:00:01", "Alpha Buds");
    const WexFoundation::DeviceDescription beta = paneHeadset("BETA", "20:00:00:00:00:02", "Beta Buds");
    const WexFoundation::DeviceDescription gamma = paneHeadset("GAMMA", "20:00:00:00:00:03", "Gamma Buds");
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    // Whether the helper is connected, as the panes see it.
    std::shared_ptr<WexFoundation::TracksChanges<bool>> connected = WexFoundation::TracksChanges<bool>::make(true);
    // The panes' settings environment: the fixture's main queue, alerts and helper.
    std::shared_ptr<Wexlo::SettingsEnvironment> environment;

private:
    using Scope = WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride;
    std::unique_ptr<Scope> loop_;
};

} // namespace PaneTesting
