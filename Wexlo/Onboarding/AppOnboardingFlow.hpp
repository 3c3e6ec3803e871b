#pragma once

// The settings application's onboarding flow. For now only the question
// asked at every launch, before any flow exists: whether onboarding is due.

#include "Wexlo/Install/HelperPreferences.hpp"

#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace Wexlo {

class AppOnboardingFlow {
public:
    // True when WMForceOnboarding is on (read once per process, at the first
    // call), else when hasSaidGoodbye is set, else when
    // hasCompletedOrvaneOnboarding is not set. The preferences are read afresh
    // at every call, from the shared synced preferences.
    static bool isOnboardingRequired();

    // The same rule over given sources; `standardDefaults` is read for
    // WMForceOnboarding only at the first call that passes it a value (the
    // process keeps that answer), as the parameterless form does.
    static bool isOnboardingRequired(const platform::defaults::Defaults& standardDefaults,
                                     const HelperPreferences& prefs);

    // The rule itself.
    static bool isOnboardingRequired(bool forceOnboarding, bool hasSaidGoodbye, bool hasCompletedOrvaneOnboarding);
};

} // namespace Wexlo
