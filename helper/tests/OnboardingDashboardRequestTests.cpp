// The onboarding's device-list request over a real settings store in a
// temporary home: taken once (true, then cleared), absent or off gives false
// and writes nothing.

#include "helper/App/OnboardingDashboardRequest.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/paths/Paths.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

// The test writes and reads the suite directly while the request goes through the settings store
// above it, so each check sees what is really stored rather than only what the store reports.
TEST(OnboardingDashboardRequest, IsTakenOnceAndClearedInTheSharedSettings) {
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", folder.path().string());
    const auto suite = platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), platform::paths::preferencesDirectory());
    auto made = WexFoundation::CompositeKeyValueStore::Environment::process();
    // The store gets the very suite the checks read; the lambda's captured shared pointer keeps it
    // alive behind the raw pointer it returns.
    made.defaults = [suite](const WexFoundation::SettingsScope&) { return suite.get(); };
    const auto settings = WexFoundation::CompositeKeyValueStore::make({WexFoundation::SettingsScope::appGroup()}, 5, 5, made);
    const auto& key = WexFoundation::SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding;
    (void)settings->registerKey<bool>(key, {WexFoundation::SettingsScope::appGroup()}, {});

    EXPECT_FALSE(OnboardingDashboardRequest::take(*settings)) << "never set";
    // An absent key reads as nullopt, so a stored false would fail here although take() returns
    // false for both.
    EXPECT_EQ(suite->value(key.rawValue), std::nullopt) << "nothing written";

    suite->setValue(WexBase::Value(true), key.rawValue);
    EXPECT_TRUE(OnboardingDashboardRequest::take(*settings));
    // Taking the request leaves an explicit false under the key instead of removing it.
    EXPECT_EQ(suite->value(key.rawValue), WexBase::Value(false));
    EXPECT_FALSE(OnboardingDashboardRequest::take(*settings)) << "taken once";

    // A string is neither converted to true nor cleared: take() returns false and "yes" stays
    // stored.
    suite->setValue(WexBase::Value("yes"), key.rawValue);
    EXPECT_FALSE(OnboardingDashboardRequest::take(*settings)) << "not a Boolean";
    EXPECT_EQ(suite->value(key.rawValue), WexBase::Value("yes")) << "left as it is";
}

} // namespace
} // namespace WexloHelper
