// The persistent device registry over a real settings store: start-up and
// the one-time reset, the change cycle (caches, observers) for local changes,
// another process's and iCloud's, stored forms that keep what this build
// cannot read, audio descriptors, and lookups on several threads.

#include "WexFoundation/Logging/tests/ChildTest.hpp"
#include "DeviceRegistryFixture.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

using WexBase::PropertyListFormat;
using WexBase::ValuePropertyList;

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

// Matches the text anywhere in a line, so whatever stands before or after the message doesn't
// matter. It tells only that a line is there, not how often; a test that needs the number counts
// the lines itself.
bool registryLogHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// The second argument is the same for every uid, so two speakers made here differ in uid but
// otherwise look like the same hardware; the reconciliation test depends on that. The one date is
// passed twice, for both time arguments. The registry lists such a descriptor under its uid and
// scope, so "Old" becomes "Old:output".
AudioDeviceDescriptor registryUSBSpeaker(const std::string& uid, Date created = Date{100},
                                         const std::string& name = "Desk Speaker") {
    return AudioDeviceDescriptor(uid, "Desk Speaker:abcd:ef01", std::nullopt, AudioDeviceDescriptor::Scope::output,
                                 AudioDeviceDescriptor::Transport::USB, name, created, created);
}

} // namespace

// Adds nothing to the fixture, but its name is half of the filter
// "DeviceRegistryStore.ChildAddsADevice" that starts the child process below, so the two must be
// renamed together.
class DeviceRegistryStore : public RegistryTest {};

// Two registries are made one after the other on the same suite. The inner block drops the first
// before the second starts, so what the second reports must come from the stored settings.
TEST_F(DeviceRegistryStore, FreshInstallStartsEmptyAndResetsChargingCasesOnce) {
    const auto caseID = *UUID::fromString("0A1B2C3D-0000-4000-8000-000000000001");
    const auto deviceID = *UUID::fromString("0A1B2C3D-0000-4000-8000-000000000002");
    {
        const auto first = makeRegistry();
        EXPECT_TRUE(first->devices().empty());
        EXPECT_TRUE(first->customDeviceNames().empty());
        EXPECT_TRUE(first->deviceIdentifiersByAddress().empty());
        EXPECT_EQ(first->favoriteDeviceIdentifier(), std::nullopt);
        EXPECT_EQ(first->favoriteDeviceAddress(), std::nullopt);
        // The flag is stored in the suite itself, which is how the second registry can tell that
        // the reset has already been done.
        EXPECT_EQ(group->boolForKey("performedRegisteredChargingCaseReset"), true);
        // Both maps are written after the first registry's reset. A second reset would empty them,
        // so finding them again below shows that it ran only once.
        first->setKnownChargingCaseIDByDeviceID({{deviceID, caseID}});
        first->setDeviceIDByKnownChargingCaseID({{caseID, deviceID}});
    }
    const auto second = makeRegistry();
    EXPECT_EQ(second->knownChargingCaseIDByDeviceID(), (std::map<UUID, UUID>{{deviceID, caseID}}));
    EXPECT_EQ(second->deviceIDByKnownChargingCaseID(), (std::map<UUID, UUID>{{caseID, deviceID}}));
    const auto lines = log.lines();
    // The log covers both registries' start-ups, so a count of one means the first logged the
    // reset and the second did not.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.ends_with("🐚 Performing one-time registered charging case reset");
                            }),
              1);
}

// The count is cumulative: 1 after the names, 3 after the ignored and pinned lists, still 3 after
// charging cases and audio, 4 after the added record and 5 after the new address index.
TEST_F(DeviceRegistryStore, OnlyRealChangesClearTheCachesAndNotifyOnce) {
    const auto registry = makeRegistry();
    registry->setDevices({registryHeadset("A", kRegistryAddressA), registryHeadset("B", kRegistryAddressB)});
    CallCounter notified;
    // Registered after the first setDevices, so that call isn't counted. The token has to stay in
    // scope, because the observation ends with it.
    const auto token = registry->observeDevices([&](const std::vector<DeviceDescription>&) { notified.hit(); });
    // The names are set before the lookups because a changed name table clears the caches, which
    // would undo lookups made earlier. A failing ASSERT in here leaves only the lambda, not the
    // whole test.
    const auto fillCaches = [&] {
        registry->setCustomDeviceNames({{"A", "Kitchen"}});
        ASSERT_TRUE(registry->fetch("A", std::nullopt));
        ASSERT_TRUE(registry->fetch(kRegistryAddressB));
        ASSERT_EQ(registry->customName("A", std::nullopt), "Kitchen");
    };
    fillCaches();
    EXPECT_EQ(notified.count(), 1); // the names changed
    // The lookup by identifier, the lookup by address and the custom name leave one entry each in
    // three of the four caches; nothing here fills the last one.
    const std::vector<std::size_t> filled{1, 1, 1, 0};
    EXPECT_EQ(registry->cacheSizesForTesting(), filled);

    // Equal values: nothing.
    registry->setDevices(registry->devices());
    registry->setCustomDeviceNames({{"A", "Kitchen"}});
    EXPECT_EQ(notified.count(), 1);
    EXPECT_EQ(registry->cacheSizesForTesting(), filled);

    // Ignored and pinned identifiers: observers only.
    registry->setIgnoredDeviceIdentifiers({"A"});
    registry->setPinnedDeviceIdentifiers({"B"});
    // One notification for each of the two lists: 1 + 2 = 3.
    EXPECT_EQ(notified.count(), 3);
    EXPECT_EQ(registry->cacheSizesForTesting(), filled);

    // Symbols, audio and charging cases: neither.
    registry->setKnownChargingCaseIDByDeviceID({{UUID(), UUID()}});
    registry->addOrUpdateAudioDevices({registryUSBSpeaker("S")}, false, false);
    EXPECT_EQ(notified.count(), 3);
    EXPECT_EQ(registry->cacheSizesForTesting(), filled);

    // A different list, index or name table: the caches go, observers hear it once each.
    registry->add(registryHeadset("C", std::nullopt));
    EXPECT_EQ(notified.count(), 4);
    EXPECT_EQ(registry->cacheSizesForTesting(), (std::vector<std::size_t>{0, 0, 0, 0}));
    // Fills the caches again so that the next clearing can be seen. The name table is equal to the
    // stored one by now, so this adds no notification and the count goes from 4 to 5, not 6.
    fillCaches();
    registry->setDeviceIdentifiersByAddress({{kRegistryAddressA, {"A", "old-A"}}});
    EXPECT_EQ(notified.count(), 5);
    EXPECT_EQ(registry->cacheSizesForTesting(), (std::vector<std::size_t>{0, 0, 0, 0}));
    EXPECT_TRUE(registryLogHas(log.lines(), "Clearing caches"));
}

TEST_F(DeviceRegistryStore, ObservationsEndWithTheirTokens) {
    const auto registry = makeRegistry();
    CallCounter all;
    CallCounter removed;
    std::vector<std::string> seen;
    auto token = registry->observeDevices([&](const std::vector<DeviceDescription>&) { all.hit(); });
    auto removable = registry->observeDevices([&](const std::vector<DeviceDescription>&) { removed.hit(); });
    // A record without an address is followed by its id or a shared identifier, never by a missing address.
    auto single = registry->observe(registryHeadset("X", std::nullopt),
                                    [&](const DeviceDescription& record) { seen.push_back(record.id); });
    EXPECT_EQ(all.count(), 0); // not at registration

    registry->setDevices({registryHeadset("other", std::nullopt)});
    registry->setDeviceIdentifiersByAddress({{kRegistryAddressA, {"X"}}});
    // The index now ties X to an address, but no stored record has that address. The record
    // "other" has no address either, and two missing addresses must not count as a match.
    EXPECT_TRUE(seen.empty());
    // Found through the identifier its address index entry shares.
    registry->setDevices({registryHeadset("other", std::nullopt), registryHeadset("renamed", kRegistryAddressA)});
    EXPECT_EQ(seen, (std::vector<std::string>{"renamed"}));
    // Three changes so far: the list, the address index and the list again. The observer of all
    // devices hears each one, while the observer of X heard only the last.
    EXPECT_EQ(all.count(), 3);

    // Cancelling twice must do no harm, and must not end the other observer's registration.
    removable.cancel();
    removable.cancel();
    // The record now carries the very id X, but it is appended behind "renamed", which answers to
    // X through the index and comes first in the list.
    registry->add(registryHeadset("X", std::nullopt));
    EXPECT_EQ(removed.count(), 3);
    EXPECT_EQ(all.count(), 4);
    // Still the first record that answers to it.
    EXPECT_EQ(seen, (std::vector<std::string>{"renamed", "renamed"}));
    single.cancel();
    // Assigning over the token destroys the old observation, so its counter stays at 4 through the
    // next change even though cancel was never called on it.
    token = registry->observeDevices([](const std::vector<DeviceDescription>&) {}); // the old token ends
    registry->add(registryHeadset("Y", std::nullopt));
    EXPECT_EQ(all.count(), 4);
    EXPECT_EQ(seen.size(), 2u);
}

// The fixture's list has three entries, of which the third can't be read. The registry shows two
// devices, yet adding one must store four entries, with the unreadable one still third.
TEST_F(DeviceRegistryStore, UnreadableRecordsAreKeptAndWrittenBackAsTheyWere) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/device-descriptions.bplist", std::ios::binary);
    const Data fixture{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto original = ValuePropertyList::read(fixture);
    // Stored before the registry is made, because the entries are read, and the unreadable one
    // logged, during start-up.
    group->setValue(Value(fixture), "d");

    std::vector<std::string> unreadableLines;
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        if (entry.category == "SettingsKeyValue") unreadableLines.emplace_back(entry.message);
    });
    const auto registry = makeRegistry();
    // The sink writes into a local vector, so it is removed before the first ASSERT, which could
    // leave the test early.
    platform::log::setSinkForTesting(nullptr);
    const auto devices = registry->devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1].id, "legacy");
    ASSERT_FALSE(unreadableLines.empty());
    // rfind with position 0 tests for a prefix. Entries are counted from zero, so entry 2 is the
    // third.
    EXPECT_EQ(unreadableLines[0].rfind("Keeping unreadable entry 2 of settings data", 0), 0u) << unreadableLines[0];

    registry->add(registryHeadset("new", kRegistryAddressA));
    const auto stored = ValuePropertyList::read(*group->dataForKey("d"));
    const auto& entries = *stored.arrayValue();
    ASSERT_EQ(entries.size(), 4u);
    // The unknown kind sits where it was, byte for byte.
    EXPECT_EQ(ValuePropertyList::write(entries[2], PropertyListFormat::binary),
              ValuePropertyList::write((*original.arrayValue())[2], PropertyListFormat::binary));
    EXPECT_EQ(Coding::fromValue<DeviceDescription>(entries[3]).id, "new");
    // A record without a source is written back without one.
    EXPECT_EQ(entries[1].dictionaryValue()->find("_source"), nullptr);
    // The cloud scope holds the same list.
    EXPECT_EQ(cloud->value("d"), group->value("d"));
}

TEST_F(DeviceRegistryStore, AStoredValueThatIsNoListIsCopiedAsideBeforeTheFirstWrite) {
    group->setValue(Value("not a list"), "d");
    const auto registry = makeRegistry();
    EXPECT_TRUE(registry->devices().empty());
    // The copy is made at start-up, before any change, so the old value is already kept when the
    // first write replaces it.
    EXPECT_EQ(group->value("d.unreadable"), Value("not a list"));
    EXPECT_EQ(group->value("d"), Value("not a list")); // nothing written yet

    registry->add(registryHeadset("A", kRegistryAddressA));
    // The new list starts from nothing: the old text adds no record, and only A is stored.
    EXPECT_EQ(Coding::fromPropertyList<std::vector<DeviceDescription>>(*group->dataForKey("d")).size(), 1u);
    EXPECT_EQ(group->value("d.unreadable"), Value("not a list"));
}

TEST_F(DeviceRegistryStore, AudioDescriptorsReadTheOlderFormKeepUnreadableEntriesAndStoreThePartsForm) {
    // An older build's plain dictionary, with an entry this build cannot read.
    const Value broken = Value::Dictionary{{"id", 3}};
    group->setValue(Value::Dictionary{{"Broken:output", broken}}, "audioDeviceDescriptors");
    const auto registry = makeRegistry();
    // The broken entry is left out of what callers see but is not dropped; the checks on the
    // stored value below find it again.
    EXPECT_TRUE(registry->audioDeviceDescriptorsByID().empty());

    registry->addOrUpdateAudioDevices({registryUSBSpeaker("Old", Date{1})}, false, false);
    // This call only queues the new descriptor's id. The other registry's call below reconciles
    // and empties the queue, which shows that the queue is shared through the suite.
    EXPECT_EQ(group->arrayForKey("pendingAudioDeviceDescriptorReconciliationIDs"), (Value::Array{"Old:output"}));
    // Now one binary property list, the unreadable entry still in it.
    const auto stored = ValuePropertyList::read(*group->dataForKey("audioDeviceDescriptors"));
    EXPECT_EQ(*stored.dictionaryValue()->find("Broken:output"), broken);

    // A second registry on the same suite reconciles what the first stored.
    const auto other = makeRegistry(makeRegistryStore());
    const auto result = other->addOrUpdateAudioDevices({registryUSBSpeaker("New", Date{2})}, true, false);
    // Old and New agree in everything but uid and dates, so New takes Old's place and the result
    // maps the old uid to the new one.
    EXPECT_EQ(result.replacedCoreAudioUIDs.at("Old"), "New");
    EXPECT_EQ(other->audioDeviceDescriptorsByID().size(), 1u);
    // The replacement keeps the older creation date: 1 from Old, not the 2 that New was given.
    EXPECT_EQ(other->audioDeviceDescriptorsByID().at("New:output").createdAt(), Date{1});
    EXPECT_EQ(group->arrayForKey("pendingAudioDeviceDescriptorReconciliationIDs"), Value::Array{});
    EXPECT_TRUE(registryLogHas(log.lines(), "Registered new audio device: Old:output"));
    EXPECT_TRUE(registryLogHas(log.lines(), "Reconciled 1 stale audio device descriptor(s)"));

    // The first registry follows the other's writes to the suite.
    registry->addOrUpdateAudioDevices({registryUSBSpeaker("New", Date{2}, "Renamed")}, true, false);
    // The line says updated, not registered: this registry never added New itself, so it must have
    // picked it up from the other's write.
    EXPECT_TRUE(log.lines().back().ends_with("Updated audio device New:output"));
    // The stored update time is not the 2 carried by the descriptor passed in; the registry sets
    // its own when a known device changes.
    EXPECT_EQ(registry->audioDeviceDescriptorsByID().at("New:output").updatedAt(), Date{500});
    EXPECT_NE(ValuePropertyList::read(*group->dataForKey("audioDeviceDescriptors")).dictionaryValue()->find("Broken:output"),
              nullptr);
}

TEST_F(DeviceRegistryStore, ChangesFromICloudRunTheCycleLikeLocalOnes) {
    const auto registry = makeRegistry();
    registry->add(registryHeadset("A", kRegistryAddressA));
    ASSERT_TRUE(registry->fetch("A", std::nullopt));
    CallCounter notified;
    const auto token = registry->observeDevices([&](const std::vector<DeviceDescription>&) { notified.hit(); });

    const std::vector<DeviceDescription> fromOtherMac{registryHeadset("A", kRegistryAddressA),
                                                      registryHeadset("Mac2", kRegistryAddressB)};
    // The value has to be in place before the change is announced, since the registry reads it in
    // response. It has the same binary form as the registry's own writes.
    cloud->setRemoteValue(Value(Coding::toPropertyList(fromOtherMac, PropertyListFormat::binary)), "d");
    cloud->postChange(platform::cloudkvs::ChangeReason::serverChange, {"d"});
    drainMain();
    ASSERT_TRUE(notified.waitFor(1));
    EXPECT_EQ(registry->devices(), fromOtherMac);
    // Checked before the next fetch, which could fill a cache again and hide whether the change
    // had cleared it.
    EXPECT_EQ(registry->cacheSizesForTesting()[1], 0u);
    EXPECT_EQ(registry->fetch("Mac2", std::nullopt)->address, kRegistryAddressB);
}

TEST_F(DeviceRegistryStore, ChildAddsADevice) {
    // In an ordinary run the variable is not set and the test skips. Only the process started by
    // the next test does the work, on the suite that test shares with it.
    if (!std::getenv("WEXLO_SETTINGS_CHILD_ROOT")) GTEST_SKIP() << "runs only as a child";
    const auto registry = makeRegistry();
    registry->add(registryHeadset("from-child", kRegistryAddressB));
}

TEST_F(DeviceRegistryStore, ChangesFromAnotherProcessRunTheCycleLikeLocalOnes) {
    const auto registry = makeRegistry();
    registry->add(registryHeadset("A", kRegistryAddressA));
    // Looked up once before the child runs, so the later hit can come only from the child's write,
    // and an earlier miss must not stick.
    ASSERT_EQ(registry->fetch("from-child", kRegistryAddressB), std::nullopt);
    CallCounter notified;
    const auto token = registry->observeDevices([&](const std::vector<DeviceDescription>& all) {
        // Counts only a list with both records, A and the child's, so a notification for any other
        // state can't end the wait early.
        if (all.size() == 2) notified.hit();
    });
    // A skipped test also exits with 0, so this alone doesn't prove that the device was added; the
    // wait and the fetch that follow do.
    EXPECT_EQ(runChildTest("DeviceRegistryStore.ChildAddsADevice", {childEnvironment()}), 0);
    ASSERT_TRUE(notified.waitFor(1));
    EXPECT_EQ(registry->fetch("from-child", std::nullopt)->address, kRegistryAddressB);
}

TEST_F(DeviceRegistryStore, LookupsOnSeveralThreadsDuringChangesStayConsistent) {
    const auto registry = makeRegistry();
    std::vector<DeviceDescription> devices;
    for (int index = 0; index < 20; ++index) {
        devices.push_back(registryHeadset("D" + std::to_string(index), Data{0, 0, 0, 0, 0, static_cast<std::uint8_t>(index)}));
    }
    registry->setDevices(devices);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader) {
        // Each reader keeps to one device: D0, D5, D10 or D15. They share the local list without a
        // lock because it no longer changes once the threads run. Mismatches are added up in an
        // atomic and checked once at the end.
        readers.emplace_back([&, reader] {
            while (!done) {
                const int index = reader * 5;
                const auto found = registry->fetch("D" + std::to_string(index), std::nullopt);
                // Every list the writer stores holds D0 to D19 with their addresses.
                if (!found || found->address != devices[static_cast<std::size_t>(index)].address) ++wrong;
                const auto byAddress = registry->fetch(*devices[static_cast<std::size_t>(index)].address);
                if (!byAddress || byAddress->id != "D" + std::to_string(index)) ++wrong;
            }
        });
    }
    for (int round = 0; round < 20; ++round) {
        // The address is invalid, so the record must be found by its identifier. Only names change
        // here, never ids or addresses, which is why the readers' checks hold at every moment.
        registry->updateOriginalDeviceNameIfNeeded("D" + std::to_string(round % 20), WCBluetoothAddress::invalid(),
                                                   "Name " + std::to_string(round));
        // Replaces the whole index each round, so only the last alternate identifier, alt-19, is
        // left at the end, and it leads to D0 through the address.
        registry->setDeviceIdentifiersByAddress({{*devices[0].address, {"alt-" + std::to_string(round)}}});
    }
    // Must come before the joins, because the readers loop until they see it.
    done = true;
    for (auto& thread : readers) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(registry->fetch("alt-19", std::nullopt)->id, "D0");
    EXPECT_EQ(registry->fetch("D19", std::nullopt)->name, "Name 19");
}

// Each add extends the whole stored list, so two overlapping adds that started from the same list
// would lose a record. With 3 writers of 8 distinct ids each, a loss shows as fewer than 24.
TEST_F(DeviceRegistryStore, ConcurrentWritersLoseNoChange) {
    const auto registry = makeRegistry();
    std::vector<std::thread> writers;
    for (int writer = 0; writer < 3; ++writer) {
        writers.emplace_back([&, writer] {
            for (int index = 0; index < 8; ++index) {
                registry->add(registryHeadset("W" + std::to_string(writer) + "-" + std::to_string(index), std::nullopt));
            }
        });
    }
    for (auto& thread : writers) thread.join();
    EXPECT_EQ(registry->devices().size(), 24u);
    // The stored list is decoded too, so a record held only in memory would not pass.
    EXPECT_EQ(Coding::fromPropertyList<std::vector<DeviceDescription>>(*group->dataForKey("d")).size(), 24u);
}
