#include "Wexlo/Install/HelperPreferences.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

namespace Wexlo {

HelperPreferences HelperPreferences::over(std::shared_ptr<WexCore::SyncedPreferences> preferences) {
    return {.isHelperAppEnabled = [preferences] { return preferences->isHelperAppEnabled().wrappedValue(); },
            .setHelperAppEnabled = [preferences](bool enabled) { preferences->isHelperAppEnabled().setWrappedValue(enabled); },
            .hasSaidGoodbye = [preferences] { return preferences->hasSaidGoodbye().wrappedValue(); },
            .hasCompletedOrvaneOnboarding = [preferences] { return preferences->hasCompletedOrvaneOnboarding().wrappedValue(); }};
}

} // namespace Wexlo
