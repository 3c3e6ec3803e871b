#pragma once

// The onboarding flow over stand-ins: scripted permissions, a scripted
// alert presenter, the two flags and the telemetry opt-in in memory, and an
// install step whose helper is enabled and not running (shown, never
// pressed: its master switch has no installer). The process's intro step is
// installed while the stand-ins live. Main queue: the Qt loop. The bench of
// the onboarding window uses the stand-ins too; tests use the fixture.

#include "Wexlo/Onboarding/AppOnboardingAnalyticsStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"
#include "Wexlo/Onboarding/AppOnboardingInstallStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingPermissionsStep.hpp"
#include "Wexlo/Onboarding/DashboardMenuExtraSignal.hpp"
#include "Wexlo/Permissions/tests/ScriptedPermission.hpp"

#include "Wexlo/Install/WexloHelperStateManager.hpp"
#include "Wexlo/Shell/MasterSwitchController.hpp"

#include "WexFoundation/Telemetry/TelemetrySettingsContainer.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/TemporaryFolder.hpp"

#ifdef WEXLO_TEST_FIXTURES
#include <gtest/gtest.h>
#endif

#include <atomic>
#include <memory>

namespace OnboardingTesting {

using Wexlo::PermissionRequirement;
using Wexlo::PermissionStatus;
using Wexlo::testing::ScriptedPermission;

// Runs work as the main queue (the flow checks that its members run there).
template <class F>
auto onMain(F work) {
    return platform::dispatch::mainQueue().sync(std::move(work));
}

class MemoryTelemetry : public WexFoundation::TelemetrySettingsContainer {
public:
    bool isTelemetryEnabled() const override { return enabled; }
    void setTelemetryEnabled(bool on) override { enabled = on; }
    std::atomic<bool> enabled{false};
};

class SilentDashboardSignal : public Wexlo::DashboardMenuExtraSignal {
public:
    WexBase::Cancellable subscribe(std::function<void(const std::string&)>) override { return {}; }
};

struct OnboardingStandIns {
    OnboardingStandIns() { standard = platform::defaults::Defaults::open("settings", folder.path()); }

    Wexlo::OnboardingPreferences preferences() {
        return {.hasCompletedOrvaneOnboarding = [this] { return completed.load(); },
                .setHasCompletedOrvaneOnboarding = [this](bool on) { completed = on; },
                .hasSaidGoodbye = [this] { return goodbye.load(); },
                .setHasSaidGoodbye = [this](bool on) { goodbye = on; }};
    }

    std::shared_ptr<Wexlo::AppOnboardingPermissionsStep> makePermissionsStep() {
        return std::make_shared<Wexlo::AppOnboardingPermissionsStep>(Wexlo::AppOnboardingPermissionsStep::Options{
            .permissions = {bluetooth, notifications, music, localNetwork},
            .alerts = alerts,
            .hasCompletedOrvaneOnboarding = [this] { return completed.load(); }});
    }

    std::shared_ptr<Wexlo::AppOnboardingInstallStep> makeInstallStep() {
        return std::make_shared<Wexlo::AppOnboardingInstallStep>(Wexlo::AppOnboardingInstallStep::Options{
            .isHelperAppEnabled = [] { return true; },
            .showDashboardOnLaunch = [] {},
            .stateManager = std::make_shared<Wexlo::WexloHelperStateManager>(Wexlo::WexloHelperStateManager::Options{
                .helperAppURL = "/proc/self/exe",
                .findRunningHelper = [](const std::string&) { return std::optional<pid_t>(); },
                .standardDefaults = standard.get(),
                .appBuildNumber = [] { return std::int64_t{1}; }}),
            .masterSwitch = Wexlo::MasterSwitchController::make({.installer = nullptr, .prefs = {}, .alerts = alerts}),
            .dashboardSignal = std::make_shared<SilentDashboardSignal>(),
            .isCheckedHelper = [](const std::string&) { return false; }});
    }

    Wexlo::AppOnboardingFlow::Environment environment() {
        return {.mainQueue = platform::dispatch::mainQueue(),
                .preferences = preferences(),
                .introStep = intro,
                .makePermissionsStep = [this] { return makePermissionsStep(); },
                .makeInstallStep = [this] { return makeInstallStep(); },
                .makeAnalyticsStep = [this] { return std::make_shared<Wexlo::AppOnboardingAnalyticsStep>(telemetry); }};
    }

    std::shared_ptr<Wexlo::AppOnboardingFlow> makeFlow(Wexlo::AppOnboardingLaunchReason reason = Wexlo::AppOnboardingLaunchReason::firstLaunch,
                                                       std::function<void()> completion = {}) {
        return onMain([&] { return Wexlo::AppOnboardingFlow::make(reason, std::move(completion), environment()); });
    }

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> standard;
    std::shared_ptr<Wexlo::AppOnboardingIntroStep> intro = std::make_shared<Wexlo::AppOnboardingIntroStep>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<ScriptedPermission> bluetooth =
        std::make_shared<ScriptedPermission>("BluetoothPermission", PermissionRequirement::required(), PermissionStatus::authorized());
    std::shared_ptr<ScriptedPermission> notifications =
        std::make_shared<ScriptedPermission>("NotificationPermission", PermissionRequirement::optional(), PermissionStatus::authorized());
    std::shared_ptr<ScriptedPermission> music =
        std::make_shared<ScriptedPermission>("MusicLibraryPermission", PermissionRequirement::optional(), PermissionStatus::authorized());
    std::shared_ptr<ScriptedPermission> localNetwork =
        std::make_shared<ScriptedPermission>("LocalNetworkPermission", PermissionRequirement::optional(), PermissionStatus::authorized());
    std::shared_ptr<MemoryTelemetry> telemetry = std::make_shared<MemoryTelemetry>();
    std::atomic<bool> completed{false};
    std::atomic<bool> goodbye{false};
};

#ifdef WEXLO_TEST_FIXTURES
class OnboardingFlowTest : public ::testing::Test, public OnboardingStandIns {};
#endif

} // namespace OnboardingTesting
