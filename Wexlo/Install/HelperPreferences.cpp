/*
 * Builds the set of preference functions in two ways: over the preferences object alone, or with
 * two of the flags going through the writer. The lambdas capture the shared pointers by value, so
 * a copied HelperPreferences keeps its stores alive, and a flag is looked up when its function is
 * called, not when the struct is made.
 */
#include "Wexlo/Install/HelperPreferences.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

namespace Wexlo {

HelperPreferences HelperPreferences::over(std::shared_ptr<WexCore::SyncedPreferences> preferences) {
    return {.isHelperAppEnabled = [preferences] { return preferences->isHelperAppEnabled().wrappedValue(); },
            .setHelperAppEnabled = [preferences](bool enabled) { preferences->isHelperAppEnabled().setWrappedValue(enabled); },
            .hasSaidGoodbye = [preferences] { return preferences->hasSaidGoodbye().wrappedValue(); },
            .hasCompletedOrvaneOnboarding = [preferences] { return preferences->hasCompletedOrvaneOnboarding().wrappedValue(); }};
}

HelperPreferences HelperPreferences::over(std::shared_ptr<WexCore::SyncedPreferences> preferences,
                                          std::shared_ptr<WexCore::PreferenceWriter> writer) {
    using Key = WexFoundation::SettingsKey;
    // Onboarding completion still comes from the preferences object, so both arguments have to be
    // usable here.
    return {.isHelperAppEnabled = [writer] { return writer->value<bool>(Key::isHelperAppEnabled); },
            .setHelperAppEnabled = [writer](bool enabled) { writer->write(Key::isHelperAppEnabled, enabled); },
            .hasSaidGoodbye = [writer] { return writer->value<bool>(Key::hasSaidGoodbye); },
            .hasCompletedOrvaneOnboarding = [preferences] { return preferences->hasCompletedOrvaneOnboarding().wrappedValue(); }};
}

} // namespace Wexlo
