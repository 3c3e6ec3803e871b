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
    // True when WMForceOnboarding is on (read from `standardDefaults` once
    // per process, at the first call; the process keeps that answer), else
    // when hasSaidGoodbye is set, else when hasCompletedOrvaneOnboarding is
    // not set. The preferences are read afresh at every call.
    static bool isOnboardingRequired(const platform::defaults::Defaults& standardDefaults,
                                     const HelperPreferences& prefs);

    // The rule itself.
    static bool isOnboardingRequired(bool forceOnboarding, bool hasSaidGoodbye, bool hasCompletedOrvaneOnboarding);
};

} // namespace Wexlo
