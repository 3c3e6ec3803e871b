/*
 * Binds the four onboarding preference functions to one shared PreferenceWriter.
 */
#include "Wexlo/Onboarding/OnboardingPreferences.hpp"

#include "WexCore/Preferences/PreferenceWriter.hpp"

namespace Wexlo {

OnboardingPreferences OnboardingPreferences::over(std::shared_ptr<WexCore::PreferenceWriter> writer) {
    using Key = WexFoundation::SettingsKey;
    // Each lambda holds its own shared_ptr, so a single function copied out of the struct still
    // works after the struct is gone.
    return {.hasCompletedOrvaneOnboarding = [writer] { return writer->value<bool>(Key::hasCompletedOrvaneOnboarding); },
            .setHasCompletedOrvaneOnboarding =
                [writer](bool done) { writer->write(Key::hasCompletedOrvaneOnboarding, done); },
            .hasSaidGoodbye = [writer] { return writer->value<bool>(Key::hasSaidGoodbye); },
            .setHasSaidGoodbye = [writer](bool goodbye) { writer->write(Key::hasSaidGoodbye, goodbye); }};
}

} // namespace Wexlo
