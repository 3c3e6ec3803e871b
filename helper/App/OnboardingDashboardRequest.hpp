#pragma once

// The onboarding's request that the helper show its device list when it
// starts ("helperShouldShowDashboardOnLaunchForOnboarding", app group): the
// settings application sets it while its install step shows; the helper takes
// it once at start.
//
// GUARANTEES
// - take() reads and clears the flag in one read-modify-write under the
//   store's lock (the settings application may write it meanwhile); true
//   when it was set. A flag that is off, absent or unreadable gives false
//   and is left as it is.

#include <memory>

namespace WexFoundation {
class CompositeKeyValueStore;
}

namespace WexloHelper {

class OnboardingDashboardRequest {
public:
    static bool take(WexFoundation::CompositeKeyValueStore& settings);
};

} // namespace WexloHelper
