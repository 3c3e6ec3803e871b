/*
 * Assembles the application's onboarding from four steps and decides whether it has to be shown.
 * make() checks what it was given, builds the flow and only then hands it the steps, which the
 * accessors create on first use and keep. finish() records the outcome in the preferences that
 * isOnboardingRequired() reads at a later start.
 */
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"

#include "Wexlo/Onboarding/AppOnboardingAnalyticsStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingInstallStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingPermissionsStep.hpp"

#include "platform/defaults/Defaults.hpp"

#include "WexBase/Error.hpp"

#include <mutex>

namespace Wexlo {

namespace {

// WMForceOnboarding as first read; the process keeps it until it ends.
bool forceOnboarding(const platform::defaults::Defaults& standardDefaults) {
    // The first caller's defaults decide for the whole process; defaults passed in later are not
    // read, even if they hold another value.
    static std::once_flag once;
    static bool forced = false;
    std::call_once(once, [&] { forced = standardDefaults.boolForKey("WMForceOnboarding").value_or(false); });
    return forced;
}

} // namespace

std::shared_ptr<AppOnboardingFlow> AppOnboardingFlow::make(LaunchReason launchReason, std::function<void()> completionHandler,
                                                           Environment environment) {
    const auto& prefs = environment.preferences;
    // Fails here rather than in the middle of the flow. The completion handler is not checked
    // because finish() accepts an empty one.
    if (!prefs.setHasCompletedOrvaneOnboarding || !prefs.setHasSaidGoodbye || !environment.makePermissionsStep ||
        !environment.makeInstallStep || !environment.makeAnalyticsStep || !environment.introStep) {
        throw WexBase::Error("AppOnboardingFlow needs its preferences and step makers");
    }
    // Copied first, because the next statement moves the environment away and the order in which
    // its arguments are evaluated is not fixed.
    auto intro = environment.introStep;
    std::shared_ptr<AppOnboardingFlow> flow(
        new AppOnboardingFlow(launchReason, std::move(completionHandler), std::move(environment), intro));
    // The steps come from the flow's own accessors, so the object has to exist first; until now
    // the base class has held an empty list.
    flow->setSteps({flow->introStep(), flow->permissionsStep(), flow->installStep(), flow->analyticsStep()},
                   ActivateInitialStep::yes);
    return flow;
}

AppOnboardingFlow::AppOnboardingFlow(LaunchReason launchReason, std::function<void()> completionHandler,
                                     Environment environment, std::shared_ptr<AppOnboardingIntroStep> intro)
    : OnboardingFlow({}, intro, environment.mainQueue), environment_(std::move(environment)), launchReason_(launchReason),
      completionHandler_(std::move(completionHandler)), introStep_(std::move(intro)) {}

std::shared_ptr<AppOnboardingIntroStep> AppOnboardingFlow::introStep() { return introStep_; }

template <class Step>
std::shared_ptr<Step> AppOnboardingFlow::madeOnce(std::shared_ptr<Step>& slot, const std::function<std::shared_ptr<Step>()>& make) {
    // A maker that returns null leaves the slot empty and is called again on the next request.
    if (!slot) slot = make();
    return slot;
}

std::shared_ptr<AppOnboardingPermissionsStep> AppOnboardingFlow::permissionsStep() {
    return madeOnce(permissionsStep_, environment_.makePermissionsStep);
}

std::shared_ptr<AppOnboardingInstallStep> AppOnboardingFlow::installStep() {
    return madeOnce(installStep_, environment_.makeInstallStep);
}

std::shared_ptr<AppOnboardingAnalyticsStep> AppOnboardingFlow::analyticsStep() {
    return madeOnce(analyticsStep_, environment_.makeAnalyticsStep);
}

void AppOnboardingFlow::setDeepLink(std::optional<OnboardingLink> link) {
    // An equal write would run the screen's reaction to the same link again.
    if (link == deepLink_.value()) return;
    deepLink_.set(std::move(link));
}

void AppOnboardingFlow::finish() {
    // Makes a second call harmless: the preferences are not rewritten and the completion handler
    // does not run twice.
    if (isFinished()) return;
    // Both preferences are written before the flow is marked finished and the handler runs, so
    // code reacting to either already finds onboarding no longer required.
    environment_.preferences.setHasCompletedOrvaneOnboarding(true);
    environment_.preferences.setHasSaidGoodbye(false);
    OnboardingFlow::finish();
    if (completionHandler_) completionHandler_();
}

bool AppOnboardingFlow::disablesCloseWindowKeyboardShortcut() const { return true; }

bool AppOnboardingFlow::isOnboardingRequired(const platform::defaults::Defaults& standardDefaults,
                                             const HelperPreferences& prefs) {
    if (forceOnboarding(standardDefaults)) return true;
    return isOnboardingRequired(false, prefs.hasSaidGoodbye(), prefs.hasCompletedOrvaneOnboarding());
}

bool AppOnboardingFlow::isOnboardingRequired(bool forceOnboarding, bool hasSaidGoodbye, bool hasCompletedOrvaneOnboarding) {
    // A goodbye outweighs an earlier completion: with both set, onboarding is shown again until
    // finish() clears the goodbye.
    return forceOnboarding || hasSaidGoodbye || !hasCompletedOrvaneOnboarding;
}

} // namespace Wexlo
