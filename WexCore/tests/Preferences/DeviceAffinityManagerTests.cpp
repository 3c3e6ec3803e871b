// The device affinity over real synced preferences in a temporary home: the
// registry is the test's, the helper role, host id, date and the rolling
// timer's clock are injected. The shared-write tests run two real writer
// processes over the same suite files.

#include "../SyncedPreferencesFixture.hpp"

#include "WexCore/Preferences/DeviceAffinityManager.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "testing/ConfirmedWriters.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

using PreferencesTesting::SyncedPreferencesTest;
using WexBase::Date;
using WexCore::DeviceAffinityManager;
using WexFoundation::DeviceDescription;
using WexFoundation::WCBluetoothAddress;

namespace {

// Shared by the live devices and by the descriptions that have alternates, so the two can be
// matched by address as well as by id.
constexpr const char* kAddress = "aa:bb:cc:dd:ee:01";

DeviceDescription description(const std::string& id, const std::optional<std::string>& address = std::nullopt) {
    DeviceDescription record;
    record.id = id;
    record.kind = WexFoundation::DeviceKind::accessory;
    // Without an address the field stays unset, and no alternate identifiers can be looked up for
    // the record.
    if (address) record.address = WCBluetoothAddress(std::string_view(*address)).dataRepresentation();
    return record;
}

WexFoundation::Device liveDevice(const std::string& id, bool paired = true) {
    WexFoundation::Device device;
    device.id = id;
    device.isPaired = paired;
    device.address = WCBluetoothAddress(std::string_view(kAddress)).dataRepresentation();
    return device;
}

} // namespace

// Runs the manager over the fixture's preferences with a host id and date that each test can
// change. The preferences are made in the helper role unless a test replaces them.
class DeviceAffinity : public SyncedPreferencesTest {
protected:
    DeviceAffinity() { prefs = make(); }

    std::shared_ptr<WexCore::SyncedPreferences> make(bool helper = true) {
        // The host id and date are read through lambdas on each request, so assigning hostID or
        // today affects preferences that already exist. The role is fixed at creation, and a test
        // that needs another one has to make new preferences.
        return makePreferences(nullptr, {.hostDeviceID = [this] { return hostID; },
                                         .roles = WexFoundation::ProcessRoles{.wexloHelper = helper},
                                         .standardDefaults = standard.get(),
                                         .clock = &clock,
                                         .now = [this] { return today; }});
    }

    // Looked up afresh on each call, so it follows prefs when a test replaces it. A reference kept
    // across such a replacement would dangle.
    DeviceAffinityManager& affinity() { return prefs->deviceAffinity(); }
    // A description with the alternate identifiers the registry records for its address.
    void addDescription(const std::string& id, std::set<std::string> alternates = {}) {
        // The address is set only when there are alternates, which is what allows it to be
        // dereferenced in the next step. Descriptions with alternates all share kAddress, so a
        // second such call would replace the first one's set.
        auto record = description(id, alternates.empty() ? std::nullopt : std::optional<std::string>(kAddress));
        if (!alternates.empty()) registry->identifiersByAddress[*record.address] = std::move(alternates);
        registry->descriptions.push_back(std::move(record));
    }
    std::optional<Date> seen(const std::string& id) {
        // The map is kept in a local so that the iterator stays valid while it is read. An empty
        // result means that no date is stored at all.
        const auto dates = prefs->lastSeenDatePerDevice().wrappedValue();
        const auto found = dates.find(id);
        return found == dates.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::int64_t> count(const std::string& id) {
        const auto counts = prefs->connectionCountsPerDeviceID().wrappedValue();
        // A missing entry is reported as empty and not as 0, which the tests need to tell apart.
        const auto found = counts.find(id);
        return found == counts.end() ? std::nullopt : std::optional(found->second);
    }

    std::string hostID = "HOST-A";
    Date today{1000};
};

TEST_F(DeviceAffinity, HostSpecificIDIsMadeOncePerHostAndAddress) {
    WexTesting::LogLines log;
    const WCBluetoothAddress address{std::string_view(kAddress)};
    const auto first = affinity().hostSpecificID(address);
    // regex_match must cover the whole string, so the identifier has to be a UUID in upper case
    // with nothing around it.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(affinity().hostSpecificID(address), first);
    const auto lines = log.lines();
    // Equal results from two calls could also come from a repeatable computation. The single log
    // line shows that the identifier was registered once and then read back.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.starts_with("Registered local host-specific ID"); }),
              1);
    EXPECT_TRUE(log.contains(std::string("Registered local host-specific ID for ") + kAddress + ": " + first));

    // The stored key is the host id, a dash and the address. Another host therefore gets its own
    // entry, and the map below must still hold HOST-A's.
    hostID = "HOST-B";
    const auto second = affinity().hostSpecificID(address);
    EXPECT_NE(second, first);
    const auto stored = prefs->hostSpecificPeripheralIDs().wrappedValue();
    EXPECT_EQ(stored, (std::map<std::string, std::string>{{std::string("HOST-A-") + kAddress, first},
                                                           {std::string("HOST-B-") + kAddress, second}}));
}

TEST_F(DeviceAffinity, LastSeenDateFallsBackToAlternatesInIdentifierOrder) {
    addDescription("D", {"ALT-1", "ALT-2"});
    const auto record = registry->descriptions.front();
    struct Case {
        std::map<std::string, Date> stored;
        std::optional<Date> expected;
    };
    // The device's own date wins even when an alternate has a later one: 5 is returned, not 7.
    // Among alternates the identifier order decides and not the date, so ALT-1 gives 3 although
    // ALT-2 has 9.
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{{"D", Date{5}}, {"ALT-1", Date{7}}}, Date{5}},
        {{{"ALT-2", Date{9}}}, Date{9}},
        {{{"ALT-2", Date{9}}, {"ALT-1", Date{3}}}, Date{3}},
        {{{"OTHER", Date{4}}}, std::nullopt},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Each case replaces the whole map, so nothing is left over from the one before.
        prefs->lastSeenDatePerDevice().setWrappedValue(cases[index].stored);
        EXPECT_EQ(affinity().lastSeenDate(record), cases[index].expected) << "case " << index;
    }
}

TEST_F(DeviceAffinity, ConnectionsCountUpAndCopyTheNewCountToAlternates) {
    addDescription("D", {"ALT"});
    // The alternate begins with a higher count than the device, which has none. The first
    // connection must then give D 1, not 8.
    prefs->connectionCountsPerDeviceID().setWrappedValue({{"ALT", 7}});
    WexTesting::LogLines log;
    affinity().registerConnection("D");
    EXPECT_EQ(count("D"), 1);
    affinity().registerConnection("D");
    // The alternate takes the new count as it is (2), not 7 + 2.
    EXPECT_EQ(count("D"), 2);
    EXPECT_EQ(count("ALT"), 2);
    EXPECT_TRUE(log.contains("Updated connection count of D to 2"));

    // Without a description the count stays under its own identifier.
    affinity().registerConnection("LONE");
    EXPECT_EQ(count("LONE"), 1);
}

TEST_F(DeviceAffinity, MostFrequentlyConnectedDeviceSkipsMissingDescriptionsAndBreaksTiesByIdentifier) {
    addDescription("A");
    addDescription("C");
    addDescription("E");
    struct Case {
        std::map<std::string, std::int64_t> counts;
        std::optional<std::string> expected;
    };
    // Zero is enough to be chosen here, because a stored count makes the device a candidate. In
    // the list form tested next, a score of 0 finds nothing.
    const std::vector<Case> cases{
        {{{"A", 3}, {"B", 5}}, "A"},         // B has no description
        {{{"E", 4}, {"C", 4}, {"A", 1}}, "C"}, // equal counts: identifier order
        {{{"A", 0}}, "A"},                   // every pair is a candidate
        {{{"B", 9}}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& test : cases) {
        prefs->connectionCountsPerDeviceID().setWrappedValue(test.counts);
        const auto found = affinity().mostFrequentlyConnectedDevice();
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, test.expected)
            << ::testing::PrintToString(test.counts);
    }
}

TEST_F(DeviceAffinity, MostFrequentlyConnectedOfAListPrefersTheFirstOfEqualScores) {
    addDescription("P", {"P-ALT"});
    // Only P is in the registry. Q and R are passed in the list without being stored, so the
    // choice is made among the given records, while P's alternate comes from the registry through
    // its address.
    const auto p = registry->descriptions.front();
    const auto q = description("Q");
    const auto r = description("R");
    struct Case {
        std::map<std::string, std::int64_t> counts;
        std::vector<DeviceDescription> list;
        std::optional<std::string> expected;
    };
    // With equal scores the list order decides: Q comes first in one case and P in the other. In
    // the third, P's own 1 would lose to Q's 5, so it can win only through the 6 stored for P-ALT.
    // Scores of 0 and -1 select nobody.
    const std::vector<Case> cases{
        {{{"P", 2}, {"Q", 2}}, {q, p}, "Q"},
        {{{"P", 2}, {"Q", 2}}, {p, q}, "P"},
        {{{"P", 1}, {"P-ALT", 6}, {"Q", 5}}, {q, p}, "P"}, // an alternate's count scores
        {{{"Q", 0}, {"R", -1}}, {q, r}, std::nullopt},
        {{{"Q", 3}}, {}, std::nullopt},
    };
    for (const auto& test : cases) {
        prefs->connectionCountsPerDeviceID().setWrappedValue(test.counts);
        const auto found = affinity().mostFrequentlyConnectedDevice(test.list);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, test.expected)
            << ::testing::PrintToString(test.counts);
    }
}

TEST_F(DeviceAffinity, DeviceSeenActsOnlyInTheHelperForPairedStoredDevices) {
    addDescription("D");
    struct Case {
        const char* name;
        bool helper;
        WexFoundation::Device device;
        bool registers;
    };
    // The first case meets all the conditions and each of the others breaks a single one, so a
    // failure points to the check concerned.
    const std::vector<Case> cases{
        {"helper, paired, stored", true, liveDevice("D"), true},
        {"not the helper", false, liveDevice("D"), false},
        {"unpaired", true, liveDevice("D", false), false},
        {"no description", true, liveDevice("NONE"), false},
    };
    for (const auto& test : cases) {
        prefs->lastSeenDatePerDevice().setWrappedValue({});
        // The old preferences are released and the main queue is drained before new ones are made
        // with the role under test, so the two do not work on the same files side by side.
        prefs.reset();
        drainMain();
        prefs = make(test.helper);
        affinity().registerDeviceSeen(test.device);
        EXPECT_EQ(seen("D").has_value(), test.registers) << test.name;
        // Looking at the whole map also catches a date written under another identifier, such as
        // "NONE", which the check on D would miss.
        EXPECT_EQ(prefs->lastSeenDatePerDevice().wrappedValue().empty(), !test.registers) << test.name;
    }
}

TEST_F(DeviceAffinity, DeviceSeenRefreshesOncePerRollingPeriodAcrossASuspend) {
    addDescription("D", {"ALT"});
    // Marks the first-run initialisation as done, so that configure() does not date D itself and
    // the dates below come from sightings alone.
    standard->setValue(WexBase::Value(true), DeviceAffinityManager::initializedKey);
    affinity().configure();
    affinity().registerDeviceSeen(liveDevice("D"));
    EXPECT_EQ(seen("D"), today);
    EXPECT_EQ(seen("ALT"), today);

    // The date and the timer's clock are separate. Moving the date changes what would be written
    // but does not end the period.
    today = Date{2000};
    affinity().registerDeviceSeen(liveDevice("D"));
    EXPECT_EQ(seen("D"), Date{1000}) << "a second sighting in the same period writes nothing";

    // The period is 12 hours of the injected clock (the boot-time clock, which
    // keeps counting while the computer sleeps), from configure().
    advance(11 * 3600);
    affinity().registerDeviceSeen(liveDevice("D"));
    EXPECT_EQ(seen("D"), Date{1000});
    // One hour after the eleven completes the 12 hours, or 43200 seconds. The next sighting is
    // then written with the date set earlier, for D and its alternate alike.
    advance(3600);
    affinity().registerDeviceSeen(liveDevice("D"));
    EXPECT_EQ(seen("D"), Date{2000});
    EXPECT_EQ(seen("ALT"), Date{2000});

    // The timer rolls on: the next period ends 12 hours later.
    today = Date{3000};
    advance(12 * 3600);
    affinity().registerDeviceSeen(liveDevice("D"));
    EXPECT_EQ(seen("D"), Date{3000});
}

TEST_F(DeviceAffinity, ADeviceFoundByAddressUnderAnotherIdIsRegisteredOncePerPeriod) {
    // The stored record knows the address but not the live id.
    registry->descriptions.push_back(description("STORED", std::string(kAddress)));
    affinity().registerDeviceSeen(liveDevice("LIVE"));
    EXPECT_EQ(seen("STORED"), today);
    // configure() has not been called in this test, and the second sighting still leaves the date
    // at 1000. The record found by address, not the live id, is the one that gets the date.
    today = Date{2000};
    affinity().registerDeviceSeen(liveDevice("LIVE"));
    EXPECT_EQ(seen("STORED"), Date{1000});
}

TEST_F(DeviceAffinity, FirstRunInitialisationDatesUnseenDevicesOnce) {
    // An empty registry still sets the key.
    affinity().configure();
    EXPECT_EQ(standard->boolForKey(DeviceAffinityManager::initializedKey), true);

    addDescription("NEW");
    // NEW was added after the first run had set the key, so a second configure() must pass it by.
    affinity().configure();
    EXPECT_FALSE(seen("NEW")) << "the key is set: nothing is dated again";

    // Removing the key lets the initialisation run again. OLD has a date and keeps 5, while NEW
    // has none and receives today's.
    standard->removeValue(DeviceAffinityManager::initializedKey);
    addDescription("OLD");
    prefs->lastSeenDatePerDevice().setWrappedValue({{"OLD", Date{5}}});
    WexTesting::LogLines log;
    affinity().configure();
    EXPECT_EQ(seen("NEW"), today);
    EXPECT_EQ(seen("OLD"), Date{5});
    EXPECT_TRUE(log.contains("initializeLastSeenDateForEveryKnownDeviceOnce()"));

    // Outside the helper configure() does nothing.
    standard->removeValue(DeviceAffinityManager::initializedKey);
    prefs.reset();
    drainMain();
    prefs = make(false);
    prefs->deviceAffinity().configure();
    // Asks whether the key exists at all, since a stored false would also show that configure()
    // had written something.
    EXPECT_FALSE(standard->boolForKey(DeviceAffinityManager::initializedKey).has_value());
}

TEST_F(DeviceAffinity, PermanentDeletionForgetsCountsAndDatesButKeepsHostSpecificIDs) {
    addDescription("D", {"ALT"});
    // A copy, so it stays usable whatever the deletion does to the registry's list.
    const auto record = registry->descriptions.front();
    const auto hostSpecific = affinity().hostSpecificID(WCBluetoothAddress(std::string_view(kAddress)));
    // OTHER belongs to no deleted record. It shows that the deletion removes the entries of D and
    // its alternate and does not simply clear the maps.
    prefs->connectionCountsPerDeviceID().setWrappedValue({{"D", 2}, {"ALT", 2}, {"OTHER", 1}});
    prefs->lastSeenDatePerDevice().setWrappedValue({{"D", Date{1}}, {"ALT", Date{2}}, {"OTHER", Date{3}}});

    prefs->permanentlyDelete(record);

    EXPECT_EQ(prefs->connectionCountsPerDeviceID().wrappedValue(), (std::map<std::string, std::int64_t>{{"OTHER", 1}}));
    EXPECT_EQ(prefs->lastSeenDatePerDevice().wrappedValue(), (std::map<std::string, Date>{{"OTHER", Date{3}}}));
    // A device seen again on this host keeps its identifier.
    EXPECT_EQ(affinity().hostSpecificID(WCBluetoothAddress(std::string_view(kAddress))), hostSpecific);
}

// ---- Two processes over one home ----

namespace {
// Used by the writer and by the test that checks it, so the expected totals follow when it
// changes.
constexpr int kRounds = 25;
}

// The writer: counts connections to one shared device, sights a device of its
// own each round and asks for one address's host-specific identifier.
TEST_F(DeviceAffinity, Writer) {
    const auto name = WexTesting::writerName();
    // Without a writer name this is an ordinary run of the suite, and the loops must not add to
    // any counts.
    if (!name) GTEST_SKIP() << "runs only as a confirmed writer";
    // A sighting is recorded only for a device with a description, so each one is described
    // beforehand. The writer's name in the id keeps the two processes' devices apart.
    for (int round = 0; round < kRounds; ++round) addDescription(*name + "-" + std::to_string(round));
    WexTesting::confirm("id " + affinity().hostSpecificID(WCBluetoothAddress(std::string_view(kAddress))));
    for (int round = 0; round < kRounds; ++round) {
        affinity().registerConnection("SHARED");
        // Confirmed only after the call has returned, so each line stands for a write that the
        // parent may expect to find.
        WexTesting::confirm("connect");
        auto device = liveDevice(*name + "-" + std::to_string(round));
        // liveDevice() gives every device the same address. Clearing it leaves only the id to find
        // the description by.
        device.address.clear();
        affinity().registerDeviceSeen(device);
        WexTesting::confirm("seen " + device.id);
    }
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(DeviceAffinity, TwoProcessesCountingAndSightingAtOnceLoseNothing) {
    const auto run = WexTesting::runConfirmedWriters(
        {.filter = "DeviceAffinity.Writer", .environment = {childEnvironment()}, .writers = 2, .folder = folder.path()});
    EXPECT_TRUE(run.failures.empty()) << ::testing::PrintToString(run.failures);
    // Each writer confirms one identifier and two lines a round, 1 + 2 * 25 = 51, so two writers
    // make 102. A smaller number would mean that the checks below cover less than they seem to.
    ASSERT_EQ(run.confirmed.size(), 2u * (1 + 2 * kRounds));

    // New preferences are made after both writers have finished, so the checks look at what the
    // files hold and not at values kept from before.
    prefs.reset();
    drainMain();
    prefs = make();
    std::set<std::string> identifiers;
    for (const auto& line : run.confirmed) {
        if (line.starts_with("id ")) identifiers.insert(line.substr(3));
        if (line.starts_with("seen ")) EXPECT_TRUE(seen(line.substr(5))) << "lost sighting " << line;
    }
    // Both processes raise the same counter 25 times. If one overwrote the other's increment, the
    // total would fall short of 50.
    EXPECT_EQ(count("SHARED"), 2 * kRounds);
    // Both writers use the same host id and address, so whichever comes second must take the
    // identifier already stored. One entry in the map confirms that no second key was made.
    EXPECT_EQ(identifiers.size(), 1u) << "both processes made an identifier";
    EXPECT_EQ(prefs->hostSpecificPeripheralIDs().wrappedValue().size(), 1u);
}
