#pragma once

// The two synced flags onboarding reads and writes, as plain functions so
// that its tests need no settings store. They differ in scope:
// hasCompletedOrvaneOnboarding lives in the standard defaults,
// hasSaidGoodbye in the app group.
//
//   auto prefs = OnboardingPreferences::over(stores.preferences);

#include <functional>
#include <memory>

namespace WexCore {
class SyncedPreferences;
}

namespace Wexlo {

struct OnboardingPreferences {
    // Default false.
    std::function<bool()> hasCompletedOrvaneOnboarding;
    std::function<void(bool)> setHasCompletedOrvaneOnboarding;
    // Default false.
    std::function<bool()> hasSaidGoodbye;
    std::function<void(bool)> setHasSaidGoodbye;

    // The same flags of a preferences object (kept alive by the functions).
    static OnboardingPreferences over(std::shared_ptr<WexCore::SyncedPreferences> preferences);
};

} // namespace Wexlo
