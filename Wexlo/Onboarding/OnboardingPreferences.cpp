#include "Wexlo/Onboarding/OnboardingPreferences.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

namespace Wexlo {

OnboardingPreferences OnboardingPreferences::over(std::shared_ptr<WexCore::SyncedPreferences> preferences) {
    return {.hasCompletedOrvaneOnboarding = [preferences] { return preferences->hasCompletedOrvaneOnboarding().wrappedValue(); },
            .setHasCompletedOrvaneOnboarding =
                [preferences](bool done) { preferences->hasCompletedOrvaneOnboarding().setWrappedValue(done); },
            .hasSaidGoodbye = [preferences] { return preferences->hasSaidGoodbye().wrappedValue(); },
            .setHasSaidGoodbye = [preferences](bool goodbye) { preferences->hasSaidGoodbye().setWrappedValue(goodbye); }};
}

} // namespace Wexlo
