// The preferences' observable mirror: its start, both directions of each
// binding, another process's change arriving through the main queue, and
// the favourite that follows the registry one way.

#include "RegistryPreferencesFixture.hpp"

#include "WexCore/Preferences/ObservableSyncedPreferences.hpp"

#include "testing/ConfirmedWriters.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

using namespace PreferencesTesting;
using WexCore::DashboardStatusItemBehavior;
using WexCore::DashboardStatusItemIconStyle;
using WexCore::PlatterPosition;
using WexCore::ProxCardAppearance;

namespace {

// Tests of the two-way bindings between preferences and mirror. A value set on the mirror is
// stored before the setter returns, while a value set on the preference reaches the mirror through
// a block on the main queue. Hence drainMain() stands before checks of that second direction, and
// HeldMainQueue is used to look at the state in between.
class MirrorTest : public RegistryPreferencesTest {
protected:
    // Each mirrored value against its preference.
    void expectMirrorEqualsPreferences() {
        // The first call to observable() makes the mirror and later calls return the same one, so
        // this helper does not build a fresh copy that would match trivially.
        auto& mirror = *prefs->observable();
        EXPECT_EQ(mirror.platterPosition().value(), prefs->platterPosition().wrappedValue());
        EXPECT_EQ(mirror.dashboardStatusItemIconStyle().value(), prefs->dashboardStatusItemIconStyle().wrappedValue());
        EXPECT_EQ(mirror.dashboardStatusItemBehavior().value(), prefs->dashboardStatusItemBehavior().wrappedValue());
        EXPECT_EQ(mirror.isIncreasedFontSizeEnabled().value(), prefs->isIncreasedFontSizeEnabled().wrappedValue());
        EXPECT_EQ(mirror.isMiniPlatterEnabled().value(), prefs->isMiniPlatterEnabled().wrappedValue());
        // The two sides use different names for this pair.
        EXPECT_EQ(mirror.isProxCardAutoCloseEnabled().value(), prefs->isProximityAutoCloseEnabled().wrappedValue());
        EXPECT_EQ(mirror.isCameraHousingActionHUDEnabled().value(), prefs->isCameraHousingActionHUDEnabled().wrappedValue());
        EXPECT_EQ(mirror.preferredProxCardAppearance().value(), prefs->preferredProxCardAppearance().wrappedValue());
        EXPECT_EQ(mirror.isLiquidGlassEnabled().value(), prefs->isLiquidGlassEnabled().wrappedValue());
    }

    // Holds the main queue until released, so that a test sees what waits on it.
    class HeldMainQueue {
    public:
        // Returns once the blocking block is running, so whatever is posted afterwards waits
        // behind it. Constructing this on the main queue itself would hang, since the block could
        // not start while the constructor waits for it.
        HeldMainQueue() {
            std::promise<void> started;
            // share() makes the future copyable, which keeps the closure copyable too.
            platform::dispatch::mainQueue().async([&started, released = released_.get_future().share()] {
                started.set_value();
                released.wait();
            });
            started.get_future().wait();
        }
        // Releases at the end of the scope, also when a failed ASSERT returns early; otherwise the
        // main queue would stay blocked for the later drainMain().
        ~HeldMainQueue() { release(); }
        void release() {
            // A second set_value() on a promise throws, so the flag lets an explicit release be
            // followed by the destructor.
            if (!done_) released_.set_value();
            done_ = true;
        }

    private:
        std::promise<void> released_;
        bool done_ = false;
    };
};

// Null in an ordinary run of the suite, which makes the child test skip itself.
const char* mirrorChildRole() { return std::getenv("WEXLO_MIRROR_CHILD_ROLE"); }

} // namespace

// Runs in the child: changes two mirrored preferences on the parent's files.
TEST_F(MirrorTest, Child) {
    if (!isChild() || !mirrorChildRole()) GTEST_SKIP() << "runs only as a child";
    // The parent expects both values to differ from this beforehand: the mini platter on, and the
    // appearance light.
    prefs->isMiniPlatterEnabled().setWrappedValue(false);
    prefs->preferredProxCardAppearance().setWrappedValue(std::nullopt);
    // Passes on whether a check failed here, since the parent sees nothing of this process but its
    // exit status.
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(MirrorTest, StartsAtEveryPreferenceAndStoresOrReportsNothing) {
    // Set before the mirror exists, so the mirror has to read them when it is made and cannot have
    // learned them from a change notice.
    prefs->platterPosition().setWrappedValue(PlatterPosition::right);
    prefs->dashboardStatusItemIconStyle().setWrappedValue(DashboardStatusItemIconStyle::hostBattery);
    prefs->isProximityAutoCloseEnabled().setWrappedValue(true);
    prefs->isMiniPlatterEnabled().setWrappedValue(false);
    prefs->preferredProxCardAppearance().setWrappedValue(ProxCardAppearance::dark);
    // Notices of the writes above are delivered first, so they cannot be mistaken for something
    // the mirror caused.
    drainMain();
    const auto stored = storedGroup();
    int reported = 0;
    // A generic lambda, because the observed changes have different value types but share one
    // counter.
    auto count = [&](const auto&) { ++reported; };
    auto tokens = std::vector<WexBase::Cancellable>{};
    tokens.push_back(prefs->platterPosition().observeChanges(count));
    tokens.push_back(prefs->isProximityAutoCloseEnabled().observeChanges(count));
    tokens.push_back(prefs->isMiniPlatterEnabled().observeChanges(count));
    tokens.push_back(prefs->preferredProxCardAppearance().observeChanges(count));
    tokens.push_back(prefs->isLiquidGlassEnabled().observeChanges(count));

    // The observers are already registered, so a write back to the preferences while the mirror
    // starts would be counted.
    const auto mirror = prefs->observable();
    EXPECT_EQ(prefs->observable(), mirror) << "made once";
    EXPECT_EQ(mirror->prefs(), prefs);
    expectMirrorEqualsPreferences();
    // Checked again after the queue has run, because a block queued during the start could still
    // alter either side.
    drainMain();
    expectMirrorEqualsPreferences();
    EXPECT_EQ(mirror->isProxCardAutoCloseEnabled().value(), true);
    // Compares the whole stored group, which also reveals a default written out for a preference
    // that had nothing stored.
    EXPECT_EQ(storedGroup(), stored);
    EXPECT_EQ(reported, 0);
}

TEST_F(MirrorTest, SettingTheMirrorStoresAtOnceAndItsEchoChangesNothing) {
    const auto mirror = prefs->observable();
    drainMain();
    std::vector<bool> published;
    // The sink delivers the current value on subscription, so the list starts with true before
    // anything is set.
    auto token = mirror->isMiniPlatterEnabled().sink([&](bool value) { published.push_back(value); });
    {
        // With the main queue held, whatever is stored inside this scope was stored by the setters
        // themselves.
        HeldMainQueue held;
        mirror->isMiniPlatterEnabled().set(false);
        mirror->isProxCardAutoCloseEnabled().set(true);
        mirror->platterPosition().set(PlatterPosition::center);
        mirror->dashboardStatusItemBehavior().set(DashboardStatusItemBehavior(1));
        // Stored before the main queue has run anything.
        EXPECT_FALSE(prefs->isMiniPlatterEnabled().wrappedValue());
        EXPECT_TRUE(prefs->isProximityAutoCloseEnabled().wrappedValue());
        EXPECT_EQ(prefs->platterPosition().wrappedValue(), PlatterPosition::center);
        EXPECT_EQ(prefs->dashboardStatusItemBehavior().wrappedValue(), DashboardStatusItemBehavior(1));
        const auto stored = storedGroup();
        // Guards the dereference on the next line. The stored key differs from the property's
        // name, so these lookups also pin the key.
        ASSERT_NE(stored.find("enableModernPlatter"), nullptr);
        EXPECT_EQ(*stored.find("enableModernPlatter"), WexFoundation::Value(false));
        ASSERT_NE(stored.find("proximityUIAutoCloseEnabled"), nullptr);
        EXPECT_EQ(*stored.find("proximityUIAutoCloseEnabled"), WexFoundation::Value(true));
    }
    drainMain();
    // True is the value at subscription and false the one set above. An echo that assigned again
    // would add a second false.
    EXPECT_EQ(published, (std::vector<bool>{true, false})) << "the echo from the preference sets nothing";

    // The appearance set to none and back, from either side.
    mirror->preferredProxCardAppearance().set(ProxCardAppearance::light);
    // No drain is needed in this direction; further down, where the preference is set, the mirror
    // is read after one.
    EXPECT_EQ(prefs->preferredProxCardAppearance().wrappedValue(), ProxCardAppearance::light);
    mirror->preferredProxCardAppearance().set(std::nullopt);
    EXPECT_EQ(prefs->preferredProxCardAppearance().wrappedValue(), std::nullopt);
    EXPECT_FALSE(storedGroup().contains("preferredProxCardAppearance")) << "none clears the key";
    prefs->preferredProxCardAppearance().setWrappedValue(ProxCardAppearance::dark);
    drainMain();
    EXPECT_EQ(mirror->preferredProxCardAppearance().value(), ProxCardAppearance::dark);
    prefs->preferredProxCardAppearance().setWrappedValue(std::nullopt);
    drainMain();
    EXPECT_EQ(mirror->preferredProxCardAppearance().value(), std::nullopt);
}

// Blocks queued for older changes find the preference moved on: they set the
// mirror to nothing older and never write the preference back.
TEST_F(MirrorTest, QueuedBlocksOfOlderChangesNeitherRewindTheMirrorNorWriteThePreference) {
    using Appearance = std::optional<ProxCardAppearance>;
    const auto mirror = prefs->observable();
    drainMain();
    std::vector<Appearance> published;
    auto token = mirror->preferredProxCardAppearance().sink([&](const Appearance& value) { published.push_back(value); });
    std::vector<Appearance> stored;
    // Unlike the sink, this observer does not report the current value, so the two lists differ by
    // one entry at the start.
    auto observed = prefs->preferredProxCardAppearance().observeChanges(
        [&](const WexFoundation::PreferenceChange<Appearance>& change) { stored.push_back(change.value); });

    // Set on the mirror three times while the main queue waits.
    {
        // All three changes are stored while their echoes wait, so when the first echo runs the
        // preference is already at none. A block that carried its own value would set the mirror
        // back to light.
        HeldMainQueue held;
        mirror->preferredProxCardAppearance().set(ProxCardAppearance::light);
        mirror->preferredProxCardAppearance().set(ProxCardAppearance::dark);
        mirror->preferredProxCardAppearance().set(std::nullopt);
    }
    drainMain();
    const std::vector<Appearance> settings{std::nullopt, ProxCardAppearance::light, ProxCardAppearance::dark, std::nullopt};
    EXPECT_EQ(published, settings) << "the queued blocks set nothing";
    // Skips the first entry, the value at subscription: four values were published, three were
    // stored.
    EXPECT_EQ(stored, std::vector<Appearance>(settings.begin() + 1, settings.end())) << "nor wrote anything";
    EXPECT_FALSE(storedGroup().contains("preferredProxCardAppearance"));

    // Changed on the preference twice while the main queue waits: the mirror
    // takes the newest value once, and the preference hears nothing more.
    published.clear();
    stored.clear();
    {
        HeldMainQueue held;
        prefs->preferredProxCardAppearance().setWrappedValue(ProxCardAppearance::dark);
        prefs->preferredProxCardAppearance().setWrappedValue(ProxCardAppearance::light);
        // The preference is already at light, but the mirror has not moved.
        EXPECT_EQ(mirror->preferredProxCardAppearance().value(), std::nullopt);
    }
    drainMain();
    // The first queued block finds light, the newest value, and sets it; the second finds nothing
    // left to change. Dark is therefore not published, although the preference's own observer
    // heard of it.
    EXPECT_EQ(published, std::vector<Appearance>{ProxCardAppearance::light});
    EXPECT_EQ(stored, (std::vector<Appearance>{ProxCardAppearance::dark, ProxCardAppearance::light}));
    EXPECT_EQ(prefs->preferredProxCardAppearance().wrappedValue(), ProxCardAppearance::light);
}

TEST_F(MirrorTest, AnotherProcesssChangeReachesTheMirrorOnlyWhenTheMainQueueRuns) {
    // Gives the child something to clear; with nothing stored, its write of none would not be
    // visible as a change.
    prefs->preferredProxCardAppearance().setWrappedValue(ProxCardAppearance::light);
    const auto mirror = prefs->observable();
    drainMain();
    ASSERT_TRUE(mirror->isMiniPlatterEnabled().value());
    {
        // Held before the child starts, so its change cannot slip through to the mirror before the
        // checks below.
        HeldMainQueue held;
        const auto status = runChild("MirrorTest.Child", {"WEXLO_MIRROR_CHILD_ROLE=change"});
        ASSERT_TRUE(status.exited() && status.value == 0);
        // The child has exited, but its change reaches this process's preferences with a delay, so
        // the test polls. The preferences must see it without help from the main queue, which is
        // still blocked.
        ASSERT_TRUE(eventually([&] {
            return !prefs->isMiniPlatterEnabled().wrappedValue() && !prefs->preferredProxCardAppearance().wrappedValue();
        }));
        EXPECT_TRUE(mirror->isMiniPlatterEnabled().value()) << "the main queue has not run yet";
        EXPECT_EQ(mirror->preferredProxCardAppearance().value(), ProxCardAppearance::light);
    }
    drainMain();
    EXPECT_FALSE(mirror->isMiniPlatterEnabled().value());
    EXPECT_EQ(mirror->preferredProxCardAppearance().value(), std::nullopt);
}

TEST_F(MirrorTest, TheFavouriteFollowsTheRegistryOnceWithOneLineThatKeepsTheNameOut) {
    // The favourite is set before the mirror is made, and the mirror must show it straight away,
    // without a drain.
    devices->setFavoriteDevice(first);
    const auto mirror = prefs->observable();
    EXPECT_EQ(mirror->favoriteDevice().value(), first);
    std::vector<std::optional<std::string>> published;
    auto token = mirror->favoriteDevice().sink([&](const auto& device) {
        published.push_back(device ? std::optional(device->id) : std::nullopt);
    });
    // Drops the value delivered on subscription, so the expectations below list changes alone.
    published.clear();
    // The recording starts after the mirror has taken its first favourite, so a line about that
    // would not count here.
    WexTesting::LogLines log;
    const auto favouriteLines = [&] {
        std::vector<std::string> lines;
        for (const auto& line : log.lines())
            if (line.find("Favorite device changed to") != std::string::npos) lines.push_back(line);
        return lines;
    };

    // Checked without drainMain(): the favourite arrives before the registry's setter returns,
    // unlike the values bound to preferences.
    devices->setFavoriteDevice(second);
    EXPECT_EQ(published, std::vector<std::optional<std::string>>{"SECOND"});
    // The exact list demands one line per change, and the placeholder keeps the device's name out.
    // The <nil> below still lets a reader tell a cleared favourite from a changed one.
    EXPECT_EQ(favouriteLines(), std::vector<std::string>{"Favorite device changed to <private>"});

    devices->setFavoriteDevice(std::nullopt);
    EXPECT_EQ(mirror->favoriteDevice().value(), std::nullopt);
    EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"SECOND", std::nullopt}));
    EXPECT_EQ(favouriteLines(),
              (std::vector<std::string>{"Favorite device changed to <private>", "Favorite device changed to <nil>"}));

    // The mirror's own assignment stays there; the next registry change overwrites it.
    mirror->favoriteDevice().set(first);
    // Still none from the clearing above, which shows that this binding has no way back to the
    // registry.
    EXPECT_EQ(devices->favoriteDevice(), std::nullopt);
    devices->setFavoriteDevice(second);
    EXPECT_EQ(mirror->favoriteDevice().value(), second);
}
