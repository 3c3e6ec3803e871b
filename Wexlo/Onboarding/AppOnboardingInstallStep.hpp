#pragma once

// The onboarding step that turns the helper on through the master switch,
// asks it to open its dashboard on this first launch, and then waits at
// most 2 seconds for the helper to announce that its tray icon is shown.
//
// GUARANTEES
// - needsToRun(): false while the user has turned the helper off; else true
//   unless the helper runs and has not ended.
// - didBecomeActive() sets helperShouldShowDashboardOnLaunchForOnboarding,
//   even when the user then leaves without pressing "Enable".
// - performAction() subscribes to the announcement before it enables the
//   helper, so an announcement sent during enabling is not missed. Only an
//   announcement whose sender is the checked owner of the helper's name
//   counts. A master switch answering false throws CancellationError (the
//   step stays); otherwise the action returns, announced or after the
//   2-second limit on the step's clock.

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include "platform/dispatch/Clock.hpp"

#include <functional>
#include <memory>

namespace Wexlo {

class DashboardMenuExtraSignal;
class MasterSwitchController;
class WexloHelperStateManager;

class AppOnboardingInstallStep : public WexUI::OnboardingStep {
public:
    // How long the action waits for the helper's announcement.
    static constexpr auto kDashboardWait = std::chrono::seconds(2);

    struct Options {
        // isHelperAppEnabled (app group, default true).
        std::function<bool()> isHelperAppEnabled{};
        // Sets helperShouldShowDashboardOnLaunchForOnboarding (app group).
        std::function<void()> showDashboardOnLaunch{};
        std::shared_ptr<WexloHelperStateManager> stateManager{};
        std::shared_ptr<MasterSwitchController> masterSwitch{};
        std::shared_ptr<DashboardMenuExtraSignal> dashboardSignal{};
        // Whether a unique bus name is the checked owner of the helper's
        // name (HelperProcessLocator); may block, never runs on a bus thread.
        std::function<bool(const std::string& sender)> isCheckedHelper{};
        // Default: the steady clock.
        platform::dispatch::Clock* clock = nullptr;
    };

    static const std::string& stepID();
    explicit AppOnboardingInstallStep(Options options);

    std::string telemetryName() const override;
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<std::string> defaultButtonTitle() const override;
    // The message the view shows under the step machine's header.
    std::string message() const;

    bool needsToRun(std::stop_token stop) override;
    void didBecomeActive() override;
    void performAction(std::stop_token stop) override;

private:
    Options options_;
};

} // namespace Wexlo
