#pragma once

// The settings application's onboarding: WexUI's step machine over the
// intro, permissions, install and analytics steps, in this order, with the
// launch reason, the last onboarding link handed in, and what finishing
// records. Also the question asked at every launch, before any flow exists:
// whether onboarding is due.
//
// GUARANTEES
// - make() builds the step list and makes the intro step current; the
//   launch reason changes nothing in the steps. Every flow of a process
//   uses the one intro step its environment gives (the runtime's); the
//   other steps are made by their accessors on first access, once per flow.
// - currentLaunchReason() is fixed at creation.
// - setDeepLink() with the link already held stores nothing and announces
//   nothing; another link is announced to deepLinkChanges() subscribers.
//   The flow never clears it.
// - finish() sets hasCompletedOrvaneOnboarding, clears hasSaidGoodbye, ends
//   the step machine, then calls the completion handler, if any. Closing
//   the window without finishing leaves both flags as they were, so
//   onboarding is due again at the next launch.
// - The close shortcut does not close the onboarding window.
// - Everything but isOnboardingRequired() runs on the main queue.
//
//   auto flow = AppOnboardingFlow::make(AppOnboardingFlow::LaunchReason::firstLaunch, [] { showSettings(); }, environment);
//   flow->setDeepLink(OnboardingLink::support());

#include "Wexlo/Install/HelperPreferences.hpp"
#include "Wexlo/Onboarding/AppOnboardingLaunchReason.hpp"
#include "Wexlo/Onboarding/OnboardingLink.hpp"
#include "Wexlo/Onboarding/OnboardingPreferences.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

class AppOnboardingAnalyticsStep;
class AppOnboardingInstallStep;
class AppOnboardingIntroStep;
class AppOnboardingPermissionsStep;

class AppOnboardingFlow : public WexUI::OnboardingFlow {
public:
    using LaunchReason = AppOnboardingLaunchReason;

    struct Environment {
        platform::dispatch::DispatchQueue mainQueue;
        OnboardingPreferences preferences;
        // The process's one intro step, the first step of every flow.
        std::shared_ptr<AppOnboardingIntroStep> introStep;
        // Each makes its step with the step's collaborators (on first access).
        std::function<std::shared_ptr<AppOnboardingPermissionsStep>()> makePermissionsStep;
        std::function<std::shared_ptr<AppOnboardingInstallStep>()> makeInstallStep;
        std::function<std::shared_ptr<AppOnboardingAnalyticsStep>()> makeAnalyticsStep;
    };

    // On the main queue; the environment's members must all be set.
    static std::shared_ptr<AppOnboardingFlow> make(LaunchReason launchReason, std::function<void()> completionHandler,
                                                   Environment environment);

    // The process's intro step, the first step of every flow.
    std::shared_ptr<AppOnboardingIntroStep> introStep();
    std::shared_ptr<AppOnboardingPermissionsStep> permissionsStep();
    std::shared_ptr<AppOnboardingInstallStep> installStep();
    std::shared_ptr<AppOnboardingAnalyticsStep> analyticsStep();

    LaunchReason currentLaunchReason() const { return launchReason_; }

    // The last link handed to the flow.
    std::optional<OnboardingLink> deepLink() const { return deepLink_.value(); }
    void setDeepLink(std::optional<OnboardingLink> link);
    WexFoundation::Publisher<std::optional<OnboardingLink>> deepLinkChanges() const { return deepLink_.publisher(); }

    void finish() override;
    bool disablesCloseWindowKeyboardShortcut() const override;

    // True when WMForceOnboarding is on (read from `standardDefaults` once
    // per process, at the first call; the process keeps that answer), else
    // when hasSaidGoodbye is set, else when hasCompletedOrvaneOnboarding is
    // not set. The preferences are read afresh at every call.
    static bool isOnboardingRequired(const platform::defaults::Defaults& standardDefaults,
                                     const HelperPreferences& prefs);

    // The rule itself.
    static bool isOnboardingRequired(bool forceOnboarding, bool hasSaidGoodbye, bool hasCompletedOrvaneOnboarding);

private:
    AppOnboardingFlow(LaunchReason launchReason, std::function<void()> completionHandler, Environment environment,
                      std::shared_ptr<AppOnboardingIntroStep> intro);

    template <class Step>
    std::shared_ptr<Step> madeOnce(std::shared_ptr<Step>& slot, const std::function<std::shared_ptr<Step>()>& make);

    const Environment environment_;
    const LaunchReason launchReason_;
    std::function<void()> completionHandler_;
    std::shared_ptr<AppOnboardingIntroStep> introStep_;
    std::shared_ptr<AppOnboardingPermissionsStep> permissionsStep_;
    std::shared_ptr<AppOnboardingInstallStep> installStep_;
    std::shared_ptr<AppOnboardingAnalyticsStep> analyticsStep_;
    WexFoundation::Published<std::optional<OnboardingLink>> deepLink_;
};

} // namespace Wexlo
