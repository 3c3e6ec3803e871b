// A view's hold on one preference: changes from another process reach it
// once, equal writes do nothing, and its binding writes as it does.

#include "RegistryPreferencesFixture.hpp"

#include "WexCore/Preferences/AppPreference.hpp"

#include "testing/ConfirmedWriters.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace PreferencesTesting;
using WexCore::AppPreference;
using WexCore::NowPlayingHUDStyle;
using WexCore::SyncedPreferences;

namespace {

using StyleProperty = SyncedPreferences::Property<NowPlayingHUDStyle>;

class AppPreferenceTest : public RegistryPreferencesTest {
protected:
    // A static function, so its address can be handed to AppPreference as the way from the
    // preferences to the property. It returns a reference, so reads and writes reach the property
    // itself.
    static StyleProperty& style(SyncedPreferences& preferences) { return preferences.nowPlayingHUDStyle(); }

    // The signals a view would redraw on, recorded from any thread.
    struct Signals {
        // Returns a copy made under the lock, so a test can compare it while another thread is
        // still pushing.
        std::vector<NowPlayingHUDStyle> values() {
            WexBase::UnfairLockGuard guard(lock);
            return received;
        }
        void push(NowPlayingHUDStyle value) {
            WexBase::UnfairLockGuard guard(lock);
            received.push_back(value);
        }
        WexBase::UnfairLock lock;
        std::vector<NowPlayingHUDStyle> received WEX_GUARDED_BY(lock);
    };
};

} // namespace

// Runs in the child: another process changes the style in the shared suite.
TEST_F(AppPreferenceTest, Child) {
    // Both conditions must hold. In an ordinary run of the whole suite this test skips itself and
    // leaves the style unchanged.
    if (!isChild() || !std::getenv("WEXLO_APP_PREFERENCE_CHILD")) GTEST_SKIP() << "runs only as a child";
    prefs->nowPlayingHUDStyle().setWrappedValue(NowPlayingHUDStyle::large);
    // Hands the failure state to the parent, which requires a normal exit with status 0.
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(AppPreferenceTest, SeesAnotherProcesssChangeOnceAndAnEqualWriteSignalsNothing) {
    AppPreference<SyncedPreferences, StyleProperty> preference(&AppPreferenceTest::style, prefs);
    EXPECT_EQ(preference.wrappedValue(), NowPlayingHUDStyle::compact);
    Signals signals;
    // The observer is in place before the child starts, so its change cannot come too early to be
    // heard. The token is held until the end of the test.
    auto token = preference.observeChanges([&](const NowPlayingHUDStyle& value) { signals.push(value); });

    const auto status = runChild("AppPreferenceTest.Child", {"WEXLO_APP_PREFERENCE_CHILD=1"});
    ASSERT_TRUE(status.exited() && status.value == 0);
    // The child's write arrives some time after the child has exited, so the value is polled for.
    // The exact list compared next then shows that one signal came, not several.
    ASSERT_TRUE(eventually([&] { return preference.wrappedValue() == NowPlayingHUDStyle::large; }));
    EXPECT_EQ(signals.values(), std::vector<NowPlayingHUDStyle>{NowPlayingHUDStyle::large});

    // The snapshot is taken when the value is already large. Writing large again, directly and
    // through the binding, must leave both the stored group and the signal count as they are.
    const auto stored = storedGroup();
    preference.setWrappedValue(NowPlayingHUDStyle::large);
    preference.projectedValue().set(NowPlayingHUDStyle::large);
    EXPECT_EQ(storedGroup(), stored);
    EXPECT_EQ(signals.values().size(), 1u);
}

TEST_F(AppPreferenceTest, TheBindingWritesAsWrappedValueDoes) {
    AppPreference<SyncedPreferences, StyleProperty> viaValue(&AppPreferenceTest::style, prefs);
    AppPreference<SyncedPreferences, StyleProperty> viaBinding(&AppPreferenceTest::style, prefs);
    Signals signals;
    auto token = viaValue.observeChanges([&](const NowPlayingHUDStyle& value) { signals.push(value); });

    viaValue.setWrappedValue(NowPlayingHUDStyle::large);
    const auto afterValue = storedGroup();
    // Going back to compact makes the binding's write a real change. Without this step it would be
    // an equal write, and the comparison of stored groups would prove nothing.
    viaValue.setWrappedValue(NowPlayingHUDStyle::compact);
    const auto binding = viaBinding.projectedValue();
    binding.set(NowPlayingHUDStyle::large);
    EXPECT_EQ(storedGroup(), afterValue);
    EXPECT_EQ(binding.get(), NowPlayingHUDStyle::large);
    EXPECT_EQ(viaValue.wrappedValue(), NowPlayingHUDStyle::large);
    EXPECT_EQ(signals.values(), (std::vector<NowPlayingHUDStyle>{NowPlayingHUDStyle::large, NowPlayingHUDStyle::compact,
                                                                 NowPlayingHUDStyle::large}));
}

TEST_F(AppPreferenceTest, ARegistryTrackerAndAnObjectOfThePreferencesAreReachedTheSameWay) {
    using IdentifierProperty = SyncedPreferences::Property<std::optional<std::string>>;
    // The return type is spelled out because a lambda would otherwise return the property by
    // value.
    const auto favouriteID = [](WexFoundation::PersistentDeviceDescriptionsStorageManager& registry) -> IdentifierProperty& {
        return *registry.favoriteDeviceIdentifierProperty();
    };
    AppPreference<WexFoundation::PersistentDeviceDescriptionsStorageManager, IdentifierProperty> direct(favouriteID, devices);
    // This one goes in two steps, from the preferences to their registry and then through the same
    // accessor as the direct one. The cast gives null if the descriptions are of another type.
    AppPreference<WexFoundation::PersistentDeviceDescriptionsStorageManager, IdentifierProperty> throughPrefs(
        [](SyncedPreferences& preferences) {
            return std::dynamic_pointer_cast<WexFoundation::PersistentDeviceDescriptionsStorageManager>(
                preferences.deviceDescriptions());
        },
        *prefs, favouriteID);
    std::vector<std::optional<std::string>> heard;
    auto token = direct.observeChanges([&](const auto& value) { heard.push_back(value); });
    // The write is made on the registry itself, not through either AppPreference, yet both must
    // show it and the observer must hear it once.
    devices->setFavoriteDevice(second);
    EXPECT_EQ(direct.wrappedValue(), "SECOND");
    EXPECT_EQ(throughPrefs.wrappedValue(), "SECOND");
    EXPECT_EQ(heard, std::vector<std::optional<std::string>>{"SECOND"});

    // A bare tracker: the write stays in it.
    struct Box {
        std::shared_ptr<WexFoundation::TracksChanges<int>> tracker = WexFoundation::TracksChanges<int>::make(1);
    };
    AppPreference<Box, WexFoundation::TracksChanges<int>> counter([](Box& box) -> auto& { return *box.tracker; },
                                                                  std::make_shared<Box>());
    // The tracker starts at 1 and is changed in place by 2, so both the wrapped value and the
    // binding read 3.
    counter.modifyWrappedValue([](int& value) { value += 2; });
    EXPECT_EQ(counter.wrappedValue(), 3);
    EXPECT_EQ(counter.projectedValue().get(), 3);
}
