#pragma once

// The two synced flags onboarding reads and writes, as plain functions so
// that its tests need no settings store. They differ in scope:
// hasCompletedOrvaneOnboarding lives in the standard defaults,
// hasSaidGoodbye in the app group. Over the preference writer a set returns
// at once (the flow runs on the GUI thread; the store is written on the
// writer's queue) and a read gives the value set, never waiting for the store.
//
//   auto prefs = OnboardingPreferences::over(preferenceWriter);

#include <functional>
#include <memory>

namespace WexCore {
class PreferenceWriter;
}

namespace Wexlo {

struct OnboardingPreferences {
    // Default false.
    std::function<bool()> hasCompletedOrvaneOnboarding;
    std::function<void(bool)> setHasCompletedOrvaneOnboarding;
    // Default false.
    std::function<bool()> hasSaidGoodbye;
    std::function<void(bool)> setHasSaidGoodbye;

    // The same flags through the writer (kept alive by the functions), which
    // has both keys registered.
    static OnboardingPreferences over(std::shared_ptr<WexCore::PreferenceWriter> writer);
};

} // namespace Wexlo
