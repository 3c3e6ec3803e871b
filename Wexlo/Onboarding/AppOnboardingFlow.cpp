#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"

#include "platform/defaults/Defaults.hpp"

#include <mutex>

namespace Wexlo {

namespace {

// WMForceOnboarding as first read; the process keeps it until it ends.
bool forceOnboarding(const platform::defaults::Defaults& standardDefaults) {
    static std::once_flag once;
    static bool forced = false;
    std::call_once(once, [&] { forced = standardDefaults.boolForKey("WMForceOnboarding").value_or(false); });
    return forced;
}

} // namespace

bool AppOnboardingFlow::isOnboardingRequired(const platform::defaults::Defaults& standardDefaults,
                                             const HelperPreferences& prefs) {
    if (forceOnboarding(standardDefaults)) return true;
    return isOnboardingRequired(false, prefs.hasSaidGoodbye(), prefs.hasCompletedOrvaneOnboarding());
}

bool AppOnboardingFlow::isOnboardingRequired(bool forceOnboarding, bool hasSaidGoodbye, bool hasCompletedOrvaneOnboarding) {
    return forceOnboarding || hasSaidGoodbye || !hasCompletedOrvaneOnboarding;
}

} // namespace Wexlo
