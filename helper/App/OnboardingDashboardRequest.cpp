/*
 * Reads and clears the onboarding flag within one modifyValue callback, which hands its finding
 * out through a captured local.
 */
#include "helper/App/OnboardingDashboardRequest.hpp"

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/SettingsKey.hpp"
#include "WexFoundation/Settings/SettingsScope.hpp"

namespace WexloHelper {

bool OnboardingDashboardRequest::take(WexFoundation::CompositeKeyValueStore& settings) {
    const auto& key = WexFoundation::SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding;
    bool requested = false;
    try {
        (void)settings.modifyValue<bool>(key, {WexFoundation::SettingsScope::appGroup()}, [&](std::optional<bool>& value) {
            requested = value.value_or(false);
            if (!requested) return false;
            value = false;
            return true;
        });
    } catch (const std::exception&) {
        // This answers false even when the callback had already seen true, so a request whose
        // clearing failed is not acted on twice.
        return false; // unreadable or not writable: left to the next start
    }
    return requested;
}

} // namespace WexloHelper
