/*
 * Drives SettingsKeyBacked properties over the fixture's store and checks three things together:
 * the property's value, the changes its observers hear and the raw entry left in the suite. Each
 * test builds a store first, then a property for one raw key and a list of scopes. Changes come
 * either through the property itself or around it, by a second handle on the suite, the iCloud
 * store or a child process. Where a change comes from outside, the store's log lines are counted
 * to show that nothing is written back.
 */
#include "SettingsStoreFixture.hpp"

#include "WexFoundation/Logging/tests/ChildTest.hpp"
#include "testing/Inbox.hpp"

#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include <atomic>
#include <thread>
#include <tuple>

using namespace WexFoundation;
using namespace WexFoundation::SettingsTesting;

namespace {

using Origin = PreferenceChangeOrigin;

// Counts the store's writes in this process.
int writesIn(StoreLog& log) {
    int writes = 0;
    // A search from position 0 that must match at 0 is a prefix test, and its result adds 0 or 1.
    // The count depends on the store's wording, so changed log text would let the checks for zero
    // writes pass emptily; the test that expects exactly one write would then fail.
    for (const auto& line : log.lines()) writes += line.rfind("Wrote key", 0) == 0;
    return writes;
}

} // namespace

using KeyBacked = SettingsStoreTest;

TEST_F(KeyBacked, StartsFromTheStoredValueOrTheDefaultAndWritesOnlyRealChanges) {
    const auto store = makeStore(false);
    const auto empty = SettingsKeyBacked<bool>::make(true, "proximityUISuppressedWhenLocked", {groupScope()}, store);
    EXPECT_TRUE(empty->wrappedValue());
    EXPECT_EQ(group->value("proximityUISuppressedWhenLocked"), std::nullopt); // the default is never stored

    // Stored before the property is made, so the property has to pick up ["a"] in place of its
    // empty default.
    group->setValue(Value::Array{"a"}, "pdi");
    const auto pinned = SettingsKeyBacked<std::vector<std::string>>::make({}, "pdi", {groupScope()}, store);
    EXPECT_EQ(pinned->wrappedValue(), (std::vector<std::string>{"a"}));

    std::vector<PreferenceChange<std::vector<std::string>>> changes;
    const auto observation = pinned->projectedValue()->observeChanges([&](const auto& change) { changes.push_back(change); });
    StoreLog log;
    // Equal to the current value, so neither the suite nor the observer may notice.
    pinned->setWrappedValue({"a"});
    EXPECT_EQ(writesIn(log), 0);
    EXPECT_TRUE(changes.empty());
    // Edits the value in place, from ["a"] to ["a", "b"], which counts as one write and one
    // change. The observer must have run by the time this returns, as the checks below don't wait.
    pinned->modify([](std::vector<std::string>& ids) { ids.push_back("b"); });
    EXPECT_EQ(group->value("pdi"), Value(Value::Array{"a", "b"}));
    EXPECT_EQ(writesIn(log), 1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].origin, Origin::local);
}

TEST_F(KeyBacked, EmptyOptionalErasesTheKeyInEveryEffectiveScope) {
    // This setting belongs to the class, not to one store, so it would leak into later tests if
    // the fixture's destructor didn't reset it.
    CompositeKeyValueStore::setDisabledScopes({SettingsScope::cloud()});
    const auto store = makeStore(false);
    const auto favorite =
        SettingsKeyBacked<std::optional<std::string>>::make(std::nullopt, "fd", {SettingsScope::cloud(), groupScope()}, store);
    favorite->setWrappedValue("device");
    EXPECT_EQ(group->value("fd"), Value("device"));
    EXPECT_EQ(cloud->value("fd"), std::nullopt); // cloud disabled in this process
    // For an optional property an empty value means removal of the key, not a stored null.
    favorite->setWrappedValue(std::nullopt);
    EXPECT_EQ(group->value("fd"), std::nullopt);
}

TEST_F(KeyBacked, ChangesOfOtherWritersArriveWithOriginLocalAndAreNotWrittenBack) {
    const auto store = makeStore(false);
    const auto suppressed = SettingsKeyBacked<bool>::make(true, "proximityUISuppressedWhenLocked", {groupScope()}, store);
    WexTesting::Inbox<PreferenceChange<bool>> inbox;
    const auto observation = suppressed->projectedValue()->observeChanges([&](const auto& change) { inbox.push(change); });

    StoreLog log;
    const auto other = Defaults::open(kGroup, root() / "Preferences");
    other->setValue(false, "proximityUISuppressedWhenLocked");
    // Waits for false before the key is removed. If both steps were seen as one, the property
    // would go from true to true and have no change to report.
    ASSERT_EQ(inbox.waitFor(1).size(), 1u);
    other->removeValue("proximityUISuppressedWhenLocked"); // back to the default
    const auto changes = inbox.waitFor(2);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], (PreferenceChange<bool>{false, Origin::local}));
    EXPECT_EQ(changes[1], (PreferenceChange<bool>{true, Origin::local}));
    EXPECT_EQ(writesIn(log), 0);
    EXPECT_EQ(group->value("proximityUISuppressedWhenLocked"), std::nullopt);
}

TEST_F(KeyBacked, ICloudChangesArriveWithOriginRemoteAndEqualOnesNotifyNobody) {
    const auto store = makeStore(true);
    const auto flag = SettingsKeyBacked<bool>::make(false, "tsdo", {SettingsScope::cloud(), groupScope()}, store);
    std::vector<PreferenceChange<bool>> changes;
    const auto observation = flag->projectedValue()->observeChanges([&](const auto& change) { changes.push_back(change); });
    cloud->setRemoteValue(Value(false), "tsdo");
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"tsdo"});
    // The change is handled on the main queue, so without this drain the check for no changes
    // could pass before anything was processed.
    drainMain();
    EXPECT_TRUE(changes.empty());
    cloud->setRemoteValue(Value(true), "tsdo");
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"tsdo"});
    drainMain();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (PreferenceChange<bool>{true, Origin::remote}));
    // The value that came from iCloud is also copied to the group scope.
    EXPECT_EQ(group->value("tsdo"), Value(true));
}

TEST_F(KeyBacked, WritersOnManyThreadsAndTheWatcherLeaveOneConsistentValue) {
    const auto store = makeStore(false);
    const auto counter = SettingsKeyBacked<std::int64_t>::make(0, "counter", {groupScope()}, store);
    std::atomic<int> heard{0};
    std::thread registrar([&] {
        for (int index = 0; index < 20; ++index) {
            // Registers and cancels at once, so the observer list changes while writers notify it.
            // The counter is atomic because callbacks may run on several threads, and its total is
            // not checked.
            counter->observeChanges([&](const PreferenceChange<std::int64_t>&) { ++heard; }).cancel();
        }
    });
    const auto other = Defaults::open(kGroup, root() / "Preferences");
    std::vector<std::thread> writers;
    for (int thread = 0; thread < 4; ++thread) {
        writers.emplace_back([&, thread] {
            // Each writer has its own range, for example 200 to 224 for thread 2, while the
            // outside handle writes 1000 to 1024.
            for (int index = 0; index < 25; ++index) counter->setWrappedValue(thread * 100 + index);
        });
    }
    for (int index = 0; index < 25; ++index) other->setValue(1000 + index, "counter");
    for (auto& writer : writers) writer.join();
    registrar.join();
    // Set only after all threads are joined, so a late notice of an earlier outside write must not
    // replace it.
    counter->setWrappedValue(7);
    EXPECT_EQ(counter->wrappedValue(), 7);
    EXPECT_EQ(group->integerForKey("counter"), 7);
}

// The writer half of the next test, run in a child process.
TEST_F(KeyBacked, ChildWritesTheHelperSwitch) {
    // The same variable makes the fixture's root() return the parent's folder, so both processes
    // open the same suite file.
    if (!std::getenv("WEXLO_SETTINGS_CHILD_ROOT")) GTEST_SKIP() << "runs only as a child";
    const auto store = makeStore(false);
    const auto enabled = SettingsKeyBacked<bool>::make(true, "isHelperAppEnabled", {groupScope()}, store);
    enabled->setWrappedValue(false);
    EXPECT_EQ(group->boolForKey("isHelperAppEnabled"), false);
}

// Two real processes: a write in one reaches the other's property with origin
// local, and the other writes nothing back.
TEST_F(KeyBacked, WriteInAnotherProcessReachesThePropertyAndIsNotWrittenBack) {
    const auto store = makeStore(false);
    const auto enabled = SettingsKeyBacked<bool>::make(true, "isHelperAppEnabled", {groupScope()}, store);
    WexTesting::Inbox<PreferenceChange<bool>> inbox;
    const auto observation = enabled->projectedValue()->observeChanges([&](const auto& change) { inbox.push(change); });
    StoreLog log;

    // Runs after the observer is registered, so the child's write arrives as a change and not as
    // the starting value. The string must match the child test's name, and 0 means that its own
    // checks passed.
    ASSERT_EQ(runChildTest("KeyBacked.ChildWritesTheHelperSwitch", {childEnvironment()}), 0);
    const auto changes = inbox.waitFor(1);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (PreferenceChange<bool>{false, Origin::local}));
    EXPECT_FALSE(enabled->wrappedValue());
    EXPECT_EQ(writesIn(log), 0);
}

// Each registration ends with its token, and a token that outlives the
// property ends nothing.
TEST_F(KeyBacked, RegistrationsEndWithTheirTokensEvenAfterThePropertyIsGone) {
    const auto store = makeStore(false);
    auto flag = SettingsKeyBacked<bool>::make(false, "flag", {groupScope()}, store);
    int values = 0, changes = 0, afterChanges = 0;
    auto value = flag->observe({}, [&](const bool&) { ++values; });
    auto change = flag->observeChanges([&](const auto&) { ++changes; });
    auto afterChange = flag->observeAfterChange([&] { ++afterChanges; });
    flag->setWrappedValue(true);
    // One assignment reaches each kind of observer once, so observe() with these arguments did not
    // also report the value at registration.
    EXPECT_EQ(std::tuple(values, changes, afterChanges), std::tuple(1, 1, 1));

    value.cancel();
    change.cancel();
    afterChange.cancel();
    flag->setWrappedValue(false);
    EXPECT_EQ(std::tuple(values, changes, afterChanges), std::tuple(1, 1, 1));

    auto outliving = flag->observeChanges([&](const auto&) { ++changes; });
    auto outlivingAfter = flag->observeAfterChange([&] { ++afterChanges; });
    // Drops the test's hold on the property while two tokens are still active; cancelling them
    // afterwards must not depend on it.
    flag.reset();
    outliving.cancel();
    outlivingAfter.cancel();
    EXPECT_EQ(std::tuple(values, changes, afterChanges), std::tuple(1, 1, 1));
}
