/*
 * Exercises how battery alert configurations are matched to targets, stored, cached, merged,
 * migrated and decoded. Most tests seed a list, either as configurations through the fixture's
 * preference or as raw values under the key "ba" in its group, then act through a storage from
 * makeStorage() and check what it reads back. The matching rule comes first, because lookup,
 * store, delete and migration all depend on it. Dates decide between several matches, so the
 * numbers given to makeConfiguration() matter as much as the identifiers. The last two tests
 * belong together: one runs the other as a child process, and both write to the same list.
 */
#include "BatteryAlertStorageFixture.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertTargetMatching.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

#include "WexBase/ValuePropertyList.hpp"
#include "testing/ConfirmedWriters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace AlertStorageTesting;

namespace {

// One row of the matching table. The expected result holds for both argument orders, so a row
// needs no mirrored twin.
struct MatchCase {
    const char* name;
    Target stored;
    Target other;
    bool matches;
};

} // namespace

TEST(BatteryAlertTargetMatching, AddressesAndIdentifiers) {
    const char* a = "00:11:22:33:44:55";
    const char* b = "66:77:88:99:AA:BB";
    // The rows pin one rule: a shared identifier is enough, even when two valid addresses differ;
    // without one, both addresses must be valid and equal. Targets made without an address count
    // as having an invalid one, so two of them can match only through an identifier.
    const MatchCase cases[] = {
        {"same valid address, disjoint ids", makeTarget({"A"}, a), makeTarget({"B"}, a), true},
        {"different valid addresses, shared id", makeTarget({"A", "C"}, a), makeTarget({"C"}, b), true},
        {"different valid addresses, disjoint ids", makeTarget({"A"}, a), makeTarget({"B"}, b), false},
        {"both invalid, shared id", makeTarget({"A", "B"}), makeTarget({"B", "C"}), true},
        {"invalid address only, disjoint ids", makeTarget({"A"}), makeTarget({"B"}, a), false},
        {"invalid addresses never match each other", makeTarget({"A"}), makeTarget({"B"}), false},
        {"empty identifiers", makeTarget({}), makeTarget({}), false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(WexCore::matches(test.stored, test.other), test.matches) << test.name;
        EXPECT_EQ(WexCore::matches(test.other, test.stored), test.matches) << test.name << " (reversed)";
        // The index answers by the same rule, with unrelated targets stored beside.
        const WexCore::MatchingTargets stored(
            {makeConfiguration(makeTarget({"Z"}, "0A:0B:0C:0D:0E:0F")), makeConfiguration(test.stored)});
        EXPECT_EQ(stored.matchesAny(test.other), test.matches) << test.name << " (index)";
    }
}

TEST_F(BatteryAlertStorageTest, LookupOnEmptyListIsCachedUntilAStore) {
    auto storage = makeStorage();
    const Target target = makeTarget({"A"});
    // The miss itself is remembered, not just hits. That is why the same lookup below still finds
    // nothing although the list now holds the target.
    EXPECT_FALSE(storage->existingConfiguration(target));
    // Not activated: a change made around the storage leaves the cache.
    preference->setBatteryAlertConfigurations({makeConfiguration(target)});
    EXPECT_FALSE(storage->existingConfiguration(target));
    // Storing the unrelated target B is enough to drop the remembered miss for A. The next lookup
    // reads the list again and finds the entry that was put there directly.
    storage->store(makeConfiguration(makeTarget({"B"})));
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(storage->existingConfiguration(target));
    EXPECT_EQ(storage->existingConfiguration(target)->target(), target);
}

TEST_F(BatteryAlertStorageTest, ActivatedStorageEmptiesItsCacheOnChangesOfOthers) {
    auto storage = makeStorage();
    // Activation is what makes the storage notice writes that bypass it. The test covers both
    // directions: a remembered miss must give way to a new entry, and a remembered hit must vanish
    // when the list is emptied.
    storage->activate();
    const Target target = makeTarget({"A"});
    EXPECT_FALSE(storage->existingConfiguration(target));
    preference->setBatteryAlertConfigurations({makeConfiguration(target)});
    EXPECT_TRUE(storage->existingConfiguration(target));
    preference->setBatteryAlertConfigurations({});
    EXPECT_FALSE(storage->existingConfiguration(target));
}

TEST_F(BatteryAlertStorageTest, LookupStoreAndDeleteAgreeOnTheNewestMatch) {
    auto storage = makeStorage();
    const Target older = makeTarget({"A", "X"});
    const Target newer = makeTarget({"A", "Y"});
    preference->setBatteryAlertConfigurations(
        {makeConfiguration(makeTarget({"other"}), 0.1, 100), makeConfiguration(older, 0.2, 100), makeConfiguration(newer, 0.3, 200)});

    // The identifier A is in both the entry dated 100 and the one dated 200. The later date wins,
    // not the position in the list.
    EXPECT_EQ(storage->existingConfiguration(makeTarget({"A"}))->target(), newer);

    // This matches two entries through A but changes only the newest, at index 2. Its identifiers
    // equal the stored ones, so the level goes from 0.3 to 0.4 and the count stays at three.
    storage->store(makeConfiguration(makeTarget({"A", "Y"}), 0.4, 300));
    auto stored = storage->allConfigurations();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].target(), older) << "the older entry stays as it was";
    EXPECT_EQ(stored[2].lowBatteryAlerts().at(Battery::Position::main).value(), 0.4);
    EXPECT_EQ(storage->existingConfiguration(makeTarget({"A"}))->lowBatteryAlerts().at(Battery::Position::main).value(), 0.4);

    // Deleting differs from lookup and store, which settle on one entry: it removes both entries
    // containing A. If only the newest went, the older one would surface in the next lookup.
    storage->deleteConfigurationsMatching(makeTarget({"A"}));
    stored = storage->allConfigurations();
    ASSERT_EQ(stored.size(), 1u) << "every match goes";
    EXPECT_EQ(stored[0].target(), makeTarget({"other"}));
    EXPECT_FALSE(storage->existingConfiguration(makeTarget({"A"})));
}

TEST_F(BatteryAlertStorageTest, EqualDatesChooseTheEarlierStoredEntry) {
    // Both entries carry date 100, so the date cannot decide and the list order does. The levels
    // differ only to keep the entries distinct.
    preference->setBatteryAlertConfigurations({makeConfiguration(makeTarget({"A", "1"}), 0.1, 100),
                                               makeConfiguration(makeTarget({"A", "2"}), 0.2, 100)});
    auto storage = makeStorage();
    EXPECT_EQ(storage->existingConfiguration(makeTarget({"A"}))->target(), makeTarget({"A", "1"}));
}

TEST_F(BatteryAlertStorageTest, StoreReplacesMergesAppendsAndKeepsNewerEntries) {
    const char* address = "00:11:22:33:44:55";
    auto storage = makeStorage();
    storage->store(makeConfiguration(makeTarget({"A"}, address), 0.1, 100));
    storage->store(makeConfiguration(makeTarget({"B"}), 0.1, 100));
    ASSERT_EQ(storage->allConfigurations().size(), 2u);

    // Same identifiers: replaced exactly.
    storage->store(makeConfiguration(makeTarget({"B"}), 0.3, 200));
    EXPECT_EQ(storage->allConfigurations()[1], makeConfiguration(makeTarget({"B"}), 0.3, 200));

    // Other identifiers, same address: merged, the new address kept.
    const char* second = "66:77:88:99:AA:BB";
    // Matched by address alone, so entry 0 becomes {A, A2} and keeps its address. The next store
    // finds it through A2, although its address differs. That store also has the stored date, 300,
    // and is still taken in: only a strictly newer stored entry blocks a store.
    storage->store(makeConfiguration(makeTarget({"A2"}, address), 0.4, 300));
    storage->store(makeConfiguration(makeTarget({"A2", "A3"}, second), 0.4, 300));
    auto stored = storage->allConfigurations();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].target(), makeTarget({"A", "A2", "A3"}, second));

    // A new configuration without an address keeps the valid stored one.
    storage->store(makeConfiguration(makeTarget({"A4", "A"}), 0.5, 400));
    EXPECT_EQ(storage->allConfigurations()[0].target(), makeTarget({"A", "A2", "A3", "A4"}, second));

    // An older configuration does not replace a newer stored one.
    storage->store(makeConfiguration(makeTarget({"B"}), 0.9, 150));
    EXPECT_EQ(storage->allConfigurations()[1].lowBatteryAlerts().at(Battery::Position::main).value(), 0.3);
    EXPECT_EQ(storage->allConfigurations().size(), 2u);
}

// storeAll() matches through an index of the list and keeps it up to date:
// one change of the list that ends as store() after store() would.
TEST_F(BatteryAlertStorageTest, StoringManyAtOnceEndsAsStoringEachInTurn) {
    const char* x = "00:11:22:33:44:55";
    const char* y = "66:77:88:99:AA:BB";
    const ModernBatteryAlertsStorage::Configurations initial = {
        makeConfiguration(makeTarget({"A", "1"}), 0.1, 100), makeConfiguration(makeTarget({"A", "2"}), 0.2, 100),
        makeConfiguration(makeTarget({"B"}, x), 0.3, 300), makeConfiguration(makeTarget({"C"}), 0.4, 50),
        makeConfiguration(makeTarget({"D"}), 0.5, 60), makeConfiguration(makeTarget({"D", "E"}), 0.6, 70)};
    // Order matters here, as later elements rely on earlier merges. Entry 0 starts as {A, 1},
    // gains N1 from the first element, address y from the second, and NEW from the fifth through
    // y. An index built once from the initial list would miss the second, fifth and last matches
    // and append them instead.
    const ModernBatteryAlertsStorage::Configurations batch = {
        makeConfiguration(makeTarget({"A", "N1"}), 0.11, 400),  // the earlier of two equal dates, merged
        makeConfiguration(makeTarget({"N1"}, y), 0.12, 500),    // found through the identifier just merged in
        makeConfiguration(makeTarget({"Q"}, x), 0.13, 200),     // by address, but older: kept as stored
        makeConfiguration(makeTarget({"D"}), 0.14, 400),        // the newer of two matches
        makeConfiguration(makeTarget({"NEW"}, y), 0.15, 600),   // by the address merged in above
        makeConfiguration(makeTarget({"FRESH"}), 0.16, 400),    // appended
        makeConfiguration(makeTarget({"FRESH", "F2"}), 0.17, 450), // matches the appended one
    };
    auto storage = makeStorage();
    preference->setBatteryAlertConfigurations(initial);
    for (const auto& configuration : batch) storage->store(configuration);
    const auto eachInTurn = storage->allConfigurations();

    // Puts the same starting list back, so that both ways of storing begin from equal contents.
    preference->setBatteryAlertConfigurations(initial);
    storage->storeAll(batch);
    // Compares the whole lists, so order, levels and dates must agree as well as targets.
    EXPECT_EQ(storage->allConfigurations(), eachInTurn);
    // Of seven elements only FRESH adds an entry, so six become seven. {FRESH, F2} merges into it.
    ASSERT_EQ(eachInTurn.size(), initial.size() + 1);
    EXPECT_EQ(eachInTurn[0].target(), makeTarget({"A", "1", "N1", "NEW"}, y));
    // Q shares address x with this entry, but its date 200 is older than 300. An older
    // configuration contributes nothing, not even its identifier.
    EXPECT_EQ(eachInTurn[2].target(), makeTarget({"B"}, x));
}

TEST_F(BatteryAlertStorageTest, UpdatesAreCoalescedOnTheMainQueue) {
    auto storage = makeStorage();
    std::vector<std::pair<ModernBatteryAlertConfiguration, ModernBatteryAlertConfiguration>> calls;
    storage->setConfigurationUpdated([&](const auto& oldValue, const auto& newValue) { calls.emplace_back(oldValue, newValue); });

    // Each request reaches the main queue before the clock moves on.
    const auto storeNow = [&](double level, double date) {
        storage->store(makeConfiguration(makeTarget({"A"}), level, date));
        drainMain();
    };
    storeNow(0.1, 100);
    advance(11);
    EXPECT_TRUE(calls.empty()) << "a new configuration is not an update";

    // Three updates follow at clock times 11, 12 and 13. Each one restarts the wait: at 17.9 the
    // first update is 6.9 old, yet nothing has been reported, because the last is only 4.9 old.
    // The report comes by 18.1, 5.1 after the last.
    storeNow(0.2, 200);
    advance(1);
    storeNow(0.3, 300);
    advance(1);
    storeNow(0.4, 400);
    advance(4.9);
    EXPECT_TRUE(calls.empty());
    advance(0.2);
    ASSERT_EQ(calls.size(), 1u);
    // The old value is the one the last store replaced, 0.3, not the 0.1 from before the burst. A
    // receiver therefore doesn't see the intermediate steps.
    EXPECT_EQ(calls[0].first, makeConfiguration(makeTarget({"A"}), 0.3, 300));
    EXPECT_EQ(calls[0].second, makeConfiguration(makeTarget({"A"}), 0.4, 400));
    // Confirms that the two superseded updates were discarded rather than delayed.
    advance(20);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(BatteryAlertStorageTest, DefaultConfigurations) {
    using P = Battery::Position;
    const WexFoundation::BatteryAlertCapability both{{{0.2}}, {{0.9}}};
    // Returns the positions that have an alert and, on the way, checks that each default alert is
    // disabled, so every call below tests both.
    const auto keys = [](const ModernBatteryAlertConfiguration::AlertMap& alerts) {
        std::set<P> result;
        for (const auto& [position, definition] : alerts) {
            EXPECT_FALSE(definition.isEnabled());
            result.insert(position);
        }
        return result;
    };
    const auto withCase = ModernBatteryAlertsStorage::makeDefaultConfiguration(both, {P::leftBud, P::rightBud, P::chargingCase},
                                                                               makeTarget({"A"}));
    // With two buds and a case, low battery alerts cover the case and one bud entry under leftBud;
    // rightBud gets none of its own. The charged alert sits on main, although main is not among
    // the positions passed in.
    EXPECT_EQ(keys(withCase.lowBatteryAlerts()), (std::set<P>{P::chargingCase, P::leftBud}));
    EXPECT_EQ(keys(withCase.chargedAlerts()), std::set<P>{P::main});
    EXPECT_EQ(withCase.lowBatteryAlerts().at(P::leftBud).value(), 0.2);
    EXPECT_EQ(withCase.chargedAlerts().at(P::main).value(), 0.9);
    EXPECT_EQ(withCase.target(), makeTarget({"A"}));

    const auto single = ModernBatteryAlertsStorage::makeDefaultConfiguration(both, {P::main}, makeTarget({"A"}));
    EXPECT_EQ(keys(single.lowBatteryAlerts()), std::set<P>{P::main});
    EXPECT_EQ(keys(single.chargedAlerts()), std::set<P>{P::main});

    // An empty capability offers no levels, so no alerts are made even though a position is given.
    const auto none = ModernBatteryAlertsStorage::makeDefaultConfiguration({}, {P::main}, makeTarget({"A"}));
    EXPECT_TRUE(none.lowBatteryAlerts().empty());
    EXPECT_TRUE(none.chargedAlerts().empty());

    auto storage = makeStorage();
    // With nothing stored for the target, configuration() answers with a default.
    EXPECT_EQ(storage->configuration(makeTarget({"A"}), both, {P::main}).lowBatteryAlerts().size(), 1u);
    EXPECT_TRUE(storage->allConfigurations().empty()) << "configuration() stores nothing";
}

TEST_F(BatteryAlertStorageTest, EnabledChecks) {
    auto storage = makeStorage();
    const Target target = makeTarget({"A"});
    // A target without a stored configuration counts as having no enabled alerts.
    EXPECT_FALSE(storage->hasAnyEnabledAlerts(target));
    auto configuration = makeConfiguration(target); // low battery on main, enabled
    storage->store(configuration);
    EXPECT_TRUE(storage->hasEnabledLowBatteryAlerts(target));
    EXPECT_FALSE(storage->hasEnabledChargedAlerts(target));
    EXPECT_TRUE(storage->hasAnyEnabledAlerts(target));
    // The low battery alert stays in the map but is switched off, so a check that only looked for
    // an entry would wrongly answer true below.
    configuration.setLowBatteryAlerts({{Battery::Position::main, BatteryAlertPartDefinition(0.2, false, Date{1})}});
    configuration.setChargedAlerts({{Battery::Position::main, BatteryAlertPartDefinition(0.8, true, Date{1})}});
    storage->store(configuration);
    EXPECT_FALSE(storage->hasEnabledLowBatteryAlerts(target));
    EXPECT_TRUE(storage->hasEnabledChargedAlerts(target));
}

TEST_F(BatteryAlertStorageTest, MigrationsRunOnceOnAnEmptyListAndStoreBeforeFinishing) {
    auto failing = std::make_shared<ScriptedMigration>();
    failing->fails = true;
    auto migration = std::make_shared<ScriptedMigration>();
    // Both results have the same target on purpose. The two entries expected below show that
    // results of one migration are not merged with each other when the list was empty.
    migration->results = {makeConfiguration(makeTarget({"A"})), makeConfiguration(makeTarget({"A"}))};
    // Reads the list through the preference, so the snapshot taken in the did-store step shows
    // what was really written, not what the storage holds in memory.
    migration->readList = [this] { return preference->batteryAlertConfigurations(); };
    auto storage = makeStorage({failing, migration});
    storage->activate();
    // The second activation must run nothing again; the run counts of 1 below depend on it.
    storage->activate();
    EXPECT_EQ(failing->runs, 1) << "a failure is logged and the next migration still runs";
    EXPECT_TRUE(failing->storedAtDidStore.empty());
    EXPECT_EQ(migration->runs, 1);
    ASSERT_EQ(migration->storedAtDidStore.size(), 1u);
    EXPECT_EQ(migration->storedAtDidStore[0].size(), 2u) << "the list is written before the migration finishes";
}

TEST_F(BatteryAlertStorageTest, MigrationsSkipANonEmptyListUnlessResuming) {
    preference->setBatteryAlertConfigurations({makeConfiguration(makeTarget({"A"}), 0.5)});
    auto migration = std::make_shared<ScriptedMigration>();
    migration->results = {makeConfiguration(makeTarget({"A"}), 0.1), makeConfiguration(makeTarget({"B"}), 0.1)};
    makeStorage({migration})->activate();
    EXPECT_EQ(migration->runs, 0);

    // Resuming lets a migration run although the list is not empty. Stored entries still win: A
    // keeps 0.5 over the migrated 0.1, and only B is added.
    migration->resuming = true;
    auto storage = makeStorage({migration});
    storage->activate();
    EXPECT_EQ(migration->runs, 1);
    const auto stored = storage->allConfigurations();
    ASSERT_EQ(stored.size(), 2u) << "only the target without a configuration is added";
    EXPECT_EQ(stored[0].lowBatteryAlerts().at(Battery::Position::main).value(), 0.5);
    EXPECT_EQ(stored[1].target(), makeTarget({"B"}));
}

TEST_F(BatteryAlertStorageTest, UnreadableStoredElementsAreKeptThroughWrites) {
    auto element = WexFoundation::Coding::toValue(makeConfiguration(makeTarget({"future"})));
    element.dictionaryValue(); // a configuration this version cannot read: no "la"
    // A copy, so that removing "la" leaves the encoded element as it was.
    WexFoundation::Value::Dictionary unreadable = *element.dictionaryValue();
    unreadable.remove("la");
    const WexFoundation::Value::Array elements{WexFoundation::Coding::toValue(makeConfiguration(makeTarget({"A"}))),
                                               WexFoundation::Value(unreadable)};
    const auto bytes = WexBase::ValuePropertyList::write(WexFoundation::Value(elements), WexBase::PropertyListFormat::binary);
    group->setValue(WexFoundation::Value(bytes), "ba");

    auto storage = makeStorage();
    // Only A is readable; the other element is skipped without making the whole list fail.
    ASSERT_EQ(storage->allConfigurations().size(), 1u);
    storage->store(makeConfiguration(makeTarget({"B"})));
    const auto stored = group->dataForKey("ba");
    ASSERT_TRUE(stored);
    const auto back = WexBase::ValuePropertyList::read(*stored);
    // Read as raw values, because the storage would hide the third element. The order is now A, B,
    // unreadable: the new entry goes before the kept element, which stays last and unchanged.
    ASSERT_EQ(back.arrayValue()->size(), 3u);
    EXPECT_EQ(back.arrayValue()->back(), WexFoundation::Value(unreadable));
    EXPECT_EQ(storage->allConfigurations().size(), 2u);
}

TEST_F(BatteryAlertStorageTest, NonFiniteStoredNumbersAreRefused) {
    auto value = WexFoundation::Coding::toValue(makeConfiguration(makeTarget({"A"})));
    auto dictionary = *value.dictionaryValue();
    // "la": [0, {"v": NaN, ...}]
    auto alerts = *dictionary.find("la")->arrayValue();
    // The dereferences copy each nested level into a local. A change therefore has to be put back
    // outwards, rule into alerts and alerts into dictionary, or the NaN would never reach the
    // written bytes.
    auto rule = *alerts[1].dictionaryValue();
    rule.set("v", WexFoundation::Value(std::nan("")));
    alerts[1] = WexFoundation::Value(rule);
    dictionary.set("la", WexFoundation::Value(alerts));
    const auto bytes = WexBase::ValuePropertyList::write(WexFoundation::Value(WexFoundation::Value::Array{WexFoundation::Value(dictionary)}),
                                                         WexBase::PropertyListFormat::binary);
    group->setValue(WexFoundation::Value(bytes), "ba");
    // One bad level rejects the entire configuration, not just the alert that holds it.
    EXPECT_TRUE(makeStorage()->allConfigurations().empty());
}

TEST_F(BatteryAlertStorageTest, AStoredValueThatIsNoListIsNeverOverwritten) {
    const std::string text = "not a property list";
    // Two ways of not being a list: a value of another type, and data that does not parse. Both
    // read as empty, but unlike a truly empty list they must block writing, or a store would
    // destroy contents it cannot understand.
    for (const auto& stored : {WexFoundation::Value("a newer form"), WexFoundation::Value(WexFoundation::Data(text.begin(), text.end()))}) {
        group->setValue(stored, "ba");
        auto storage = makeStorage();
        EXPECT_TRUE(storage->allConfigurations().empty());
        storage->store(makeConfiguration(makeTarget({"A"})));
        storage->deleteConfigurationsMatching(makeTarget({"A"}));
        EXPECT_EQ(group->value("ba"), stored);
    }
}

// Child half of TwoProcessesStoringDifferentTargetsKeepBoth.
TEST_F(BatteryAlertStorageTest, ChildStoresItsTargets) {
    // In an ordinary run this test skips itself, so its twenty targets don't get written outside
    // the two-process case.
    if (!isChild()) GTEST_SKIP() << "runs only as a child";
    auto storage = makeStorage();
    for (int index = 0; index < 20; ++index) storage->store(makeConfiguration(makeTarget({"child-" + std::to_string(index)})));
    // Ends without exit handlers: the store's watcher thread may still be
    // delivering, and must not meet statics that exit has taken apart.
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(BatteryAlertStorageTest, TwoProcessesStoringDifferentTargetsKeepBoth) {
    auto storage = makeStorage();
    // The child is run from a second thread so that this thread can store at the same time. Keep
    // ASSERT macros out of the stretch before join(): an early return would destroy a joinable
    // std::thread, which calls std::terminate.
    std::thread child([&] { EXPECT_TRUE(runChild("BatteryAlertStorageTest.ChildStoresItsTargets").exited()); });
    for (int index = 0; index < 20; ++index) storage->store(makeConfiguration(makeTarget({"parent-" + std::to_string(index)})));
    child.join();
    const auto stored = storage->allConfigurations();
    // Twenty from each process. If one process wrote back a list it had read before the other's
    // store, that entry would be lost and the count would fall short.
    EXPECT_EQ(stored.size(), 40u);
    std::set<std::string> identifiers;
    // Each target here has exactly one identifier, so the first is the whole set. Forty distinct
    // ones rule out a duplicate making up for a lost entry.
    for (const auto& configuration : stored) identifiers.insert(*configuration.target().identifiers().begin());
    EXPECT_EQ(identifiers.size(), 40u);
}
