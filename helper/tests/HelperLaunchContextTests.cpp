// The launch context: exact values only, and the variable is gone once read.

#include "helper/App/HelperLaunchContext.hpp"
#include "helper/App/HelperLifecycleLog.hpp"

#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <vector>

namespace WexloHelper {
namespace {

// Each case starts from its own scoped environment, sets or leaves out the variable, and checks
// both the returned context and what the process's environment holds afterwards.
TEST(HelperLaunchContext, ReadsExactValuesAndRemovesTheVariable) {
    struct Case {
        std::optional<std::string> value;
        HelperLaunchContext context;
    };
    // "LaunchAgent" and "launchAgent " differ from an accepted word only by case or a trailing
    // space, so matching that folded case or trimmed would fail here.
    const std::vector<Case> cases = {
        {std::nullopt, HelperLaunchContext::unknown},
        {"unknown", HelperLaunchContext::unknown},
        {"launchServices", HelperLaunchContext::launchServices},
        {"launchAgent", HelperLaunchContext::launchAgent},
        {"LaunchAgent", HelperLaunchContext::unknown},
        {"launchAgent ", HelperLaunchContext::unknown},
        {"", HelperLaunchContext::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("(absent)"));
        WexTesting::ScopedEnvironment environment;
        environment.set("WEXLOHELPER_LAUNCH_CONTEXT", c.value);
        EXPECT_EQ(readHelperLaunchContext(helperLifecycleLog()), c.context);
        // An empty variable would give a non-null pointer, so the "" case needs a real removal
        // too.
        EXPECT_EQ(std::getenv("WEXLOHELPER_LAUNCH_CONTEXT"), nullptr);
    }
}

} // namespace
} // namespace WexloHelper
