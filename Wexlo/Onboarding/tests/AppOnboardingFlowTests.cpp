#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"

#include "platform/defaults/Defaults.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using Wexlo::AppOnboardingFlow;

namespace {

TEST(AppOnboardingFlow, RequirementRuleTable) {
    struct Case {
        bool force, goodbye, completed, required;
    };
    const Case cases[] = {
        {false, false, false, true},  // both preferences at their defaults
        {false, false, true, false},  // onboarding finished
        {false, true, true, true},    // a returning user sees it again
        {false, true, false, true},
        {true, false, true, true},    // forced whatever the preferences say
        {true, true, true, true},
        {true, false, false, true},
        {true, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppOnboardingFlow::isOnboardingRequired(c.force, c.goodbye, c.completed), c.required)
            << c.force << c.goodbye << c.completed;
    }
}

// The switch is read at the first evaluation only; the preferences at every one.
TEST(AppOnboardingFlow, TheForceSwitchIsReadOncePerProcess) {
    WexTesting::TemporaryFolder folder;
    const auto defaults = platform::defaults::Defaults::open("settings", folder.path());
    bool completed = true, goodbye = false;
    const Wexlo::HelperPreferences prefs{.isHelperAppEnabled = [] { return true; },
                                         .setHelperAppEnabled = [](bool) {},
                                         .hasSaidGoodbye = [&] { return goodbye; },
                                         .hasCompletedOrvaneOnboarding = [&] { return completed; }};
    EXPECT_FALSE(AppOnboardingFlow::isOnboardingRequired(*defaults, prefs));
    defaults->setValue(true, "WMForceOnboarding");
    EXPECT_FALSE(AppOnboardingFlow::isOnboardingRequired(*defaults, prefs)) << "switched on after the first evaluation";
    goodbye = true;
    EXPECT_TRUE(AppOnboardingFlow::isOnboardingRequired(*defaults, prefs));
}

} // namespace
