// Lookups of the device registry with their order of tries and caches, the
// Mac scoring, battery-alert targets, and the single-record writes (add,
// refresh, claim, rename).

#include "DeviceRegistryFixture.hpp"
#include "FakeDeviceDescriptionsStorageManager.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

// Plain substring match, so a test can check a fragment of a message whatever the recorder puts
// before or after it.
bool lookupLogHas(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Copies a stored record into a live device with the same values, so a refresh from an untouched
// result finds nothing to change. Tests then alter single fields to provoke one change at a time.
// Missing optionals turn into an empty string, zero or empty bytes; record C, for example, yields
// a sighting with an empty address.
Device lookupSighting(const DeviceDescription& record) {
    return Device{.source = record.source(),
                  .kind = record.kind,
                  .id = record.id,
                  .productId = record.pid,
                  .marketingName = record.marketingName.value_or(""),
                  .name = record.name,
                  .model = record.model,
                  .colorCode = record.colorCode.value_or(0),
                  .isPaired = true,
                  .address = record.address.value_or(Data{})};
}

} // namespace

// Starts each test with three records that can be reached in different ways: A by its address and
// the recorded identifier alt-A, B by its address and its claiming host, and C by its own id
// alone. Tests use the stored positions 0, 1 and 2 directly, so new records belong at the end.
class DeviceRegistryLookup : public RegistryTest {
protected:
    // The address index is stored apart from the records: alt-A hangs on the bytes of address A,
    // not on record A. A test that replaces the records therefore still has this index until it
    // sets another.
    void SetUp() override {
        auto claimed = registryHeadset("B", kRegistryAddressB);
        claimed.cloudHostDeviceID = "HOST-B";
        registry->setDevices({registryHeadset("A", kRegistryAddressA), claimed, registryHeadset("C", std::nullopt)});
        registry->setDeviceIdentifiersByAddress({{kRegistryAddressA, {"A", "alt-A"}}});
    }
    // Sizes in a fixed order. The tests here rely on position 1, the records cached by identifier,
    // and position 2, those cached by address.
    std::vector<std::size_t> caches() const { return registry->cacheSizesForTesting(); }

    // Built from the store and catalogue of the base fixture, which exist by then because base
    // members are initialised first. For the same reason the registry is released before they are.
    std::shared_ptr<Registry> registry = makeRegistry();
};

// The rows share one registry, so what an early row caches is still there for the later ones and
// for the sizes checked at the end. Moving or adding a row can change those sizes.
TEST_F(DeviceRegistryLookup, EachPathInItsOrderAndCache) {
    const struct {
        const char* name;
        std::string id;
        std::optional<Data> address;
        std::optional<std::string> found;
    } cases[] = {
        {"own id", "C", std::nullopt, "C"},
        {"alternate id from the address index", "alt-A", std::nullopt, "A"},
        {"address text is no identifier", "00:11:22:33:44:55", std::nullopt, std::nullopt},
        {"claiming host", "HOST-B", std::nullopt, "B"},
        {"unknown id with a stored address", "unknown", kRegistryAddressB, "B"},
        {"unknown id without an address", "unknown", std::nullopt, std::nullopt},
        {"unknown id and address", "unknown", kRegistryAddressC, std::nullopt},
        {"id beats address", "C", kRegistryAddressA, "C"},
    };
    // The sizes expected after the loop follow from the rows: C, alt-A and HOST-B give three
    // identifier entries and address B gives one address entry. The last row asks for C again and
    // so adds nothing.
    for (const auto& c : cases) {
        const auto found = registry->fetch(c.id, c.address);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.found) << c.name;
    }
    // Found by identifier: cached under the identifier asked for; by address:
    // under the bytes; nothing for what was not found.
    EXPECT_EQ(caches(), (std::vector<std::size_t>{0, 3, 1, 0}));
    // Positions are resolved through claiming hosts and recorded identifiers as well as own ids:
    // HOST-B leads to B at 1, alt-A to A at 0.
    EXPECT_EQ(registry->indexForDeviceDescription("HOST-B"), 1u);
    EXPECT_EQ(registry->indexForDeviceDescription("alt-A"), 0u);
    EXPECT_EQ(registry->indexForDeviceDescription("nothing"), std::nullopt);
}

// Shows the order of tries in a fetch: the identifier cache, then the address cache, and the scan
// of the records last. The answer to one call with an id and an address can thus depend on what
// was asked before.
TEST_F(DeviceRegistryLookup, AnAddressCacheHitBeatsAnIdentifierMatch) {
    ASSERT_EQ(registry->fetch(kRegistryAddressA)->id, "A");
    // B is not cached by identifier yet, so the cached address answers with A. That answer must
    // not be kept under the identifier B, or the fetch of B without an address below would return
    // A.
    EXPECT_EQ(registry->fetch("B", kRegistryAddressA)->id, "A");
    // Once B is cached by identifier, that wins.
    registry->setPinnedDeviceIdentifiers({"B"}); // keeps the caches
    // Without an address the address cache has no say, so the scan finds B and stores it under its
    // identifier. The same call that gave A above now gives B.
    ASSERT_EQ(registry->fetch("B", std::nullopt)->id, "B");
    EXPECT_EQ(registry->fetch("B", kRegistryAddressA)->id, "B");
}

// The low bytes are the last three of the six, so 99 AA BB picks address B. These lookups leave
// every cache size at zero, whether or not they find a record.
TEST_F(DeviceRegistryLookup, LowBytesLiveDevicesAndMissingAddresses) {
    EXPECT_EQ(registry->fetchWithAddressLSB(Data{0x99, 0xAA, 0xBB})->id, "B");
    EXPECT_EQ(registry->fetchWithAddressLSB(Data{0x04, 0x05, 0x06}), std::nullopt);
    EXPECT_EQ(caches(), (std::vector<std::size_t>{0, 0, 0, 0}));
    // A record without an address never answers an address lookup.
    EXPECT_EQ(registry->fetch(Data{}), std::nullopt);

    // The sighting has an id no record knows, so the match has to come from its address. Once the
    // address is changed to one that is not stored, nothing is left to match.
    auto sighting = lookupSighting(registryHeadset("new-id", kRegistryAddressB));
    EXPECT_EQ(registry->existingDeviceDescription(sighting)->id, "B");
    sighting.address = kRegistryAddressC;
    EXPECT_EQ(registry->existingDeviceDescription(sighting), std::nullopt);
}

// A Mac whose id is the host's own wins outright. Otherwise matches in name, model and colour add
// up, the highest sum wins, and a sum of zero finds nothing. In the row for the better score, M1
// matches by name alone while M2 matches by name and model, so M2 is chosen although it is stored
// later.
TEST_F(DeviceRegistryLookup, MacsAreScoredByIdentityThenNameModelAndColour) {
    auto mac = [](std::string id, std::string name, std::string model, std::optional<std::int64_t> colour) {
        return DeviceDescription{.id = std::move(id), .kind = DeviceKind::mac, .name = std::move(name),
                                 .model = std::move(model), .colorCode = colour};
    };
    // The rows are built around these values: colour 3 matches, while 0 and 4 do not. A record
    // without a colour earns no point for it.
    const HostDeviceIdentity identity{.id = "HOST-1", .modelCode = "Mac14,2", .colorCode = 3, .userGivenName = "Desk"};
    const struct {
        const char* name;
        std::vector<DeviceDescription> devices;
        std::optional<std::string> found;
    } cases[] = {
        {"empty registry", {}, std::nullopt},
        {"nothing scores", {mac("M1", "Other", "Mac1,1", 3 + 1)}, std::nullopt},
        {"colour alone", {mac("M1", "Other", "Mac1,1", 3)}, "M1"},
        {"no colour point without a colour", {mac("M1", "Other", "Mac1,1", std::nullopt)}, std::nullopt},
        {"a tie keeps the earlier", {mac("M1", "Desk", "Mac1,1", 0), mac("M2", "Other", "Mac14,2", 0)}, "M1"},
        {"the better score", {mac("M1", "Desk", "Mac1,1", 0), mac("M2", "Desk", "Mac14,2", 0)}, "M2"},
        {"identity wins over everything",
         {mac("M1", "Desk", "Mac14,2", 3), mac("HOST-1", "Laptop", "Mac1,1", std::nullopt)}, "HOST-1"},
    };
    for (const auto& c : cases) {
        registry->setDevices(c.devices);
        const auto found = registry->description(identity);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.found) << c.name;
    }
    // Through the claiming host (an alternate identifier), whatever the kind.
    auto claimed = registryHeadset("H", std::nullopt);
    // H is a headset with nothing else in common with the host, yet it beats a Mac that matches in
    // name, model and colour, because being claimed by the host counts as identity.
    claimed.cloudHostDeviceID = "HOST-1";
    registry->setDevices({mac("M1", "Desk", "Mac14,2", 3), claimed});
    EXPECT_EQ(registry->description(identity)->id, "H");
}

// A target is built from the whole record and not just from the identifier asked for: alt-A leads
// to A, whose own id, recorded identifiers and address text all go in next to the address itself.
TEST_F(DeviceRegistryLookup, BatteryAlertTargetsAndTheirRecords) {
    const auto target = registry->target("alt-A");
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, ModernBatteryAlertConfiguration::Target({"A", "alt-A", "00:11:22:33:44:55"},
                                                               WCBluetoothAddress(kRegistryAddressA)));
    EXPECT_EQ(registry->target("nothing"), std::nullopt);

    using Target = ModernBatteryAlertConfiguration::Target;
    // The third row holds C, which is stored, but A-unknown sorts before it and is the one tried,
    // so the lookup fails. In the second row C sorts before Z and is found. An invalid address
    // matches no record, not even C, which has none.
    const struct {
        const char* name;
        Target target;
        std::optional<std::string> found;
    } cases[] = {
        {"by address", Target({"zzz"}, WCBluetoothAddress(kRegistryAddressB)), "B"},
        {"by the smallest identifier", Target({"C", "Z"}, WCBluetoothAddress::invalid()), "C"},
        {"only the smallest is tried", Target({"A-unknown", "C"}, WCBluetoothAddress::invalid()), std::nullopt},
        {"nothing to go by", Target({}, WCBluetoothAddress(kRegistryAddressC)), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = registry->deviceDescription(c.target);
        EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.found) << c.name;
    }
}

// A record stored without an id wins no look-up that carries an empty id,
// and a name found through one address is not the answer for another.
TEST_F(DeviceRegistryLookup, AnEmptyIdNamesNoDeviceAndNamesFollowTheAddress) {
    // The record without an id comes first in stored order, so a scan that simply compared ids
    // would stop there before it reached A or B.
    registry->setDevices({registryHeadset("", kRegistryAddressC, "No id"), registryHeadset("A", kRegistryAddressA),
                          registryHeadset("B", kRegistryAddressB)});
    registry->setDeviceIdentifiersByAddress({{kRegistryAddressA, {"A"}}, {kRegistryAddressB, {"B"}}});
    registry->setCustomDeviceNames({{"", "Nameless"}, {"A", "Ann's"}, {"B", "Bee's"}});
    // Made after the records, the address index and the names are set, because an index keeps the
    // state it was built from.
    const auto index = registry->makeLookupIndex();
    const auto idOf = [](const std::optional<DeviceDescription>& record) {
        return record ? std::optional<std::string>(record->id) : std::nullopt;
    };
    // Asking for A's address and then B's with the same id exposes an answer cached under the id
    // alone: B would then get A's record or A's name.
    for (int round = 0; round < 2; ++round) { // the second round answers from the caches
        SCOPED_TRACE(round);
        EXPECT_EQ(idOf(registry->fetch("", kRegistryAddressA)), "A");
        EXPECT_EQ(idOf(registry->fetch("", kRegistryAddressB)), "B");
        EXPECT_EQ(idOf(registry->fetch("", std::nullopt)), std::nullopt);
        EXPECT_EQ(idOf(index->fetch("", kRegistryAddressA)), "A");
        EXPECT_EQ(idOf(index->fetch("", std::nullopt)), std::nullopt);
        EXPECT_EQ(registry->customName("", kRegistryAddressA), "Ann's");
        EXPECT_EQ(registry->customName("", kRegistryAddressB), "Bee's");
        EXPECT_EQ(index->customName("", kRegistryAddressB), "Bee's");
        EXPECT_EQ(registry->customName("", std::nullopt), std::nullopt);
    }
}

// The index a run of lookups uses gives the scans' answers, the first
// record in stored order winning where several match.
TEST_F(DeviceRegistryLookup, TheLookupIndexAnswersAsTheScans) {
    // The records overlap on purpose. The identifier A is the own id of the first record and the
    // claiming host of the fourth, address B belongs to two records, and alt-A is both recorded
    // for A's address and the own id of the last record.
    auto claimsA = registryHeadset("HOST-A", kRegistryAddressB, "Second B"); // its address is B's too
    claimsA.cloudHostDeviceID = "A";
    auto namedAlt = registryHeadset("alt-A", kRegistryAddressC, "Third");   // id of A's alternate id
    auto claimed = registryHeadset("B", kRegistryAddressB);
    claimed.cloudHostDeviceID = "HOST-B";
    registry->setDevices({registryHeadset("A", kRegistryAddressA), claimed, registryHeadset("C", std::nullopt), claimsA,
                          namedAlt});
    // Two names are stored under identifiers that are not the own ids of the records they are
    // meant for: alt-A leads to A, and HOST-B to B. Both the index and the registry have to
    // resolve these keys to find the name.
    registry->setCustomDeviceNames({{"alt-A", "Ann's"}, {"HOST-B", "Bee's"}, {"C", "Cee's"}});
    const auto index = registry->makeLookupIndex();

    // Eight identifiers with five addresses give forty pairs. The missing address has to stay
    // first: it puts a known identifier into the registry's identifier cache before any address is
    // passed with it. Otherwise an address cached earlier could answer instead, and the registry
    // would differ from the index, which is meant to match the plain scan.
    const std::vector<std::string> ids = {"A", "alt-A", "B", "HOST-B", "HOST-A", "C", "unknown", ""};
    const std::vector<std::optional<Data>> addresses = {std::nullopt, kRegistryAddressA, kRegistryAddressB,
                                                        kRegistryAddressC, Data{9}};
    const auto idOf = [](const std::optional<DeviceDescription>& record) {
        return record ? std::optional<std::string>(record->id) : std::nullopt;
    };
    for (const auto& id : ids) {
        for (const auto& address : addresses) {
            EXPECT_EQ(idOf(index->fetch(id, address)), idOf(registry->fetch(id, address))) << id;
        }
        EXPECT_EQ(index->target(id), registry->target(id)) << id;
        for (const auto& address : addresses) {
            EXPECT_EQ(index->customName(id, address), registry->customName(id, address)) << id;
        }
    }
    // Fixed answers, since the comparisons above would also pass if both sides were wrong alike.
    // The record at address C has alt-A as its own id, yet gets no name: alt-A resolves to A, the
    // earlier record.
    EXPECT_EQ(index->customName("unknown", kRegistryAddressA), "Ann's");
    EXPECT_EQ(index->customName("unknown", kRegistryAddressB), "Bee's");
    EXPECT_EQ(index->customName("unknown", kRegistryAddressC), std::nullopt);
    for (const auto& address : addresses) {
        if (address) EXPECT_EQ(idOf(index->fetch(*address)), idOf(registry->fetch(*address)));
    }
    EXPECT_EQ(idOf(index->fetch("alt-A", std::nullopt)), "A");
    EXPECT_EQ(idOf(index->fetch(kRegistryAddressB)), "B");

    using Target = ModernBatteryAlertConfiguration::Target;
    // The last target names two different records, HOST-A by identifier and alt-A by address, so
    // index and registry must also agree on which of the two counts.
    for (const auto& target : {Target({"zzz"}, WCBluetoothAddress(kRegistryAddressB)),
                               Target({"C", "Z"}, WCBluetoothAddress::invalid()),
                               Target({"A-unknown", "C"}, WCBluetoothAddress::invalid()),
                               Target({"HOST-A"}, WCBluetoothAddress(kRegistryAddressC))}) {
        EXPECT_EQ(idOf(index->deviceDescription(target)), idOf(registry->deviceDescription(target)));
    }
    for (const auto& record : registry->devices()) {
        EXPECT_EQ(index->allIdentifiers(record), registry->allIdentifiers(record)) << record.id;
        EXPECT_EQ(index->displayName(record), registry->displayName(record)) << record.id;
    }
    // The custom name comes before the name stored in the record, which is ZorPods.
    EXPECT_EQ(index->displayName(*registry->fetch("A", std::nullopt)), "Ann's");

    // Made for one run: a later change is not followed.
    registry->setDevices({});
    EXPECT_EQ(idOf(index->fetch("C", std::nullopt)), "C");
}

// Where several records could answer, the index and every scan (the
// base registry's, the persistent registry's with and without its caches)
// give the first record in stored order that matches the identifier by own
// id, by an identifier the address index records for its address, or by
// its claiming host; only then the first with the address. Records are told
// apart by their names, since some share an id.
TEST_F(DeviceRegistryLookup, TheLookupIndexKeepsTheFirstMatchOfTheScans) {
    const auto record = [](std::string id, std::optional<Data> address, std::string tag,
                           std::optional<std::string> claimingHost = std::nullopt) {
        auto description = registryHeadset(std::move(id), std::move(address), std::move(tag));
        description.cloudHostDeviceID = std::move(claimingHost);
        return description;
    };
    const Data& a = kRegistryAddressA;
    const Data& b = kRegistryAddressB;
    const Data& c = kRegistryAddressC;
    // The row with one identifier recorded for two addresses catches an index built by walking the
    // address map: address A sorts before B, so that walk would reach R2 first, while stored order
    // requires R1.
    const struct {
        const char* name;
        std::vector<DeviceDescription> records;
        Registry::AddressIndex recorded;
        std::string id;
        std::optional<Data> address;
        std::optional<std::string> found;
    } cases[] = {
        {"duplicate ids: the first stored", {record("D", a, "first"), record("D", b, "second")}, {}, "D", std::nullopt,
         "first"},
        {"duplicate ids, asked with the second's address", {record("D", a, "first"), record("D", b, "second")}, {}, "D",
         b, "first"},
        {"duplicate addresses: the first stored", {record("P", a, "first"), record("Q", a, "second")}, {}, "unknown", a,
         "first"},
        {"an identifier recorded for two addresses: the earlier record, not the smaller address",
         {record("R1", b, "first"), record("R2", a, "second")}, {{a, {"alias"}}, {b, {"alias"}}}, "alias", std::nullopt,
         "first"},
        {"a recorded identifier of an earlier record beats a later own id",
         {record("R", a, "first"), record("K", std::nullopt, "second")}, {{a, {"K"}}}, "K", std::nullopt, "first"},
        {"an own id of an earlier record beats a later recorded identifier",
         {record("K", std::nullopt, "first"), record("R", b, "second")}, {{b, {"K"}}}, "K", std::nullopt, "first"},
        {"a claiming host of an earlier record beats a later own id",
         {record("H", std::nullopt, "first", "Z"), record("Z", std::nullopt, "second")}, {}, "Z", std::nullopt,
         "first"},
        {"by address only", {record("M", c, "first"), record("N", a, "second")}, {}, "unknown", a, "second"},
        {"by recorded identifier only", {record("M", c, "first"), record("N", a, "second")}, {{a, {"alias"}}}, "alias",
         std::nullopt, "second"},
        {"an identifier match beats an earlier record's address",
         {record("P", a, "first"), record("Q", b, "second")}, {}, "Q", a, "second"},
        {"an identifier recorded for an address no record has", {record("M", a, "first")}, {{c, {"ghost"}}}, "ghost",
         std::nullopt, std::nullopt},
        {"no match by identifier or address", {record("M", a, "first")}, {{a, {"alias"}}}, "nobody", c, std::nullopt},
        {"no match without an address", {record("M", a, "first")}, {}, "nobody", std::nullopt, std::nullopt},
    };
    const auto tagOf = [](const std::optional<DeviceDescription>& found) {
        return found ? std::optional<std::string>(found->name) : std::nullopt;
    };
    for (const auto& row : cases) {
        // The fake supplies the plain scan without caches, and a new persistent registry starts
        // each row with no cached lookups. That registry still uses the store of the whole test,
        // so both setters run even when a row has no recorded identifiers, to replace what the row
        // before or SetUp left there.
        FakeDeviceDescriptionsStorageManager scanned;
        scanned.descriptions = row.records;
        scanned.identifiersByAddress = row.recorded;
        const auto persistent = makeRegistry();
        persistent->setDevices(row.records);
        persistent->setDeviceIdentifiersByAddress(row.recorded);

        EXPECT_EQ(tagOf(scanned.fetch(row.id, row.address)), row.found) << row.name << " (scan)";
        EXPECT_EQ(tagOf(persistent->fetch(row.id, row.address)), row.found) << row.name << " (persistent)";
        EXPECT_EQ(tagOf(persistent->fetch(row.id, row.address)), row.found) << row.name << " (persistent, cached)";
        EXPECT_EQ(tagOf(scanned.makeLookupIndex()->fetch(row.id, row.address)), row.found) << row.name << " (index)";
        EXPECT_EQ(tagOf(persistent->makeLookupIndex()->fetch(row.id, row.address)), row.found)
            << row.name << " (persistent's index)";
        // The other lookups a run makes agree with the scans on the same records.
        const auto index = scanned.makeLookupIndex();
        EXPECT_EQ(index->target(row.id), scanned.target(row.id)) << row.name;
        if (row.address) EXPECT_EQ(tagOf(index->fetch(*row.address)), tagOf(scanned.fetch(*row.address))) << row.name;
        for (const auto& each : row.records) {
            EXPECT_EQ(index->allIdentifiers(each), scanned.allIdentifiers(each)) << row.name;
        }
    }
}

// Adding appends without looking for the same id, which makes four records. Lookups by id still
// give the earlier one, so the newcomer with the name Second stays hidden behind it.
TEST_F(DeviceRegistryLookup, AddKeepsDuplicatesAndRefreshWritesOnlyChanges) {
    auto duplicate = registryHeadset("A", kRegistryAddressC, "Second");
    registry->add(duplicate);
    ASSERT_EQ(registry->devices().size(), 4u);
    EXPECT_EQ(registry->fetch("A", std::nullopt)->name, "ZorPods");

    const auto stored = registry->devices()[0];
    const auto lines = log.lines().size();
    EXPECT_EQ(registry->updateIfNeeded(0, lookupSighting(stored)), stored);
    // An invalid address in a sighting counts as no information: the stored address is kept and
    // the refresh has nothing to write.
    auto invalid = lookupSighting(stored);
    invalid.address = WCBluetoothAddress::invalid().dataRepresentation();
    EXPECT_EQ(registry->updateIfNeeded(0, invalid), stored);
    EXPECT_EQ(log.lines().size(), lines); // nothing logged or written

    // The caller chooses the record by position, so the foreign id does not matter for finding it.
    // It appears in the log line, but the record keeps the id A.
    auto moved = lookupSighting(stored);
    moved.id = "another-id";
    moved.name = "Renamed";
    moved.address = kRegistryAddressC;
    const auto refreshed = registry->updateIfNeeded(0, moved);
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->id, "A"); // keeps its own identifier
    EXPECT_EQ(registry->devices()[0], *refreshed);
    EXPECT_TRUE(lookupLogHas(log.lines(), "Updating description for \"another-id (ZorPods2,1)\" | Changes: address, name"));
    // A position past the end, here 9 with four records, gives no record instead of reading
    // outside the list.
    EXPECT_EQ(registry->updateIfNeeded(9, moved), std::nullopt);

    // The device's own new name, found by identifier or else by address.
    registry->updateOriginalDeviceNameIfNeeded("nobody", WCBluetoothAddress(kRegistryAddressB), "Bedroom");
    EXPECT_EQ(registry->devices()[1].name, "Bedroom");
    // Two records now have the id A, at positions 0 and 3. The rename goes to the first, just as a
    // fetch would.
    registry->updateOriginalDeviceNameIfNeeded("A", WCBluetoothAddress::invalid(), "Office");
    EXPECT_EQ(registry->devices()[0].name, "Office");
    registry->updateOriginalDeviceNameIfNeeded("nobody", WCBluetoothAddress::invalid(), "Lost");
    EXPECT_EQ(registry->devices()[2].name, "ZorPods");
}

// Observers are told of a claim before the call returns, as the count is read straight afterwards
// without waiting. Subscribing itself must not call the observer, or the first count would be 2.
TEST_F(DeviceRegistryLookup, ClaimingDrawsANewTagOnlyForANewHost) {
    CallCounter written;
    const auto token = registry->observeDevices([&](const std::vector<DeviceDescription>&) { written.hit(); });
    // This copy is taken before any claim and passed in again each time. It never learns of a
    // host, so claiming has to find the stored record by id and work on that one.
    const auto record = registry->devices()[2];
    registry->claim(record, "HOST-1234-ABCD");
    const auto claimed = registry->devices()[2];
    EXPECT_EQ(claimed.cloudHostDeviceID, "HOST-1234-ABCD");
    ASSERT_TRUE(claimed.changeTag);
    // The tag is drawn at random, so its range is checked and not a value; both 0 and 1024 are
    // allowed.
    EXPECT_GE(*claimed.changeTag, 0);
    EXPECT_LE(*claimed.changeTag, 1024);
    const auto claimLines = log.lines();
    // The log shows just the first four characters of the host's identifier. Checking the end of
    // the line proves the rest is left out, where a substring search would also accept the full
    // identifier.
    EXPECT_TRUE(std::any_of(claimLines.begin(), claimLines.end(), [](const std::string& line) {
        return line.ends_with("Claiming device description C as host ID HOST");
    }));

    // The copy passed in still has no host, so the repeated claim is recognised by comparing with
    // the stored record. No new tag is drawn and nothing is written.
    registry->claim(record, "HOST-1234-ABCD");
    EXPECT_EQ(registry->devices()[2], claimed);
    EXPECT_EQ(written.count(), 1);

    // Another host: claimed again (a tag drawn anew may repeat, so only the host is checked).
    registry->claim(record, "OTHER");
    EXPECT_EQ(registry->devices()[2].cloudHostDeviceID, "OTHER");
    EXPECT_EQ(written.count(), 2);

    // Only the record's own id counts: an alternate identifier is refused.
    const auto before = registry->devices();
    registry->claim(DeviceDescription{.id = "alt-A"}, "HOST");
    EXPECT_EQ(registry->devices(), before);
    EXPECT_TRUE(lookupLogHas(log.lines(), "Couldn't find index for claimed device description: alt-A"));
}

// The host is read from the record passed in, as the stored A has none. The own id A is in the
// result because the address index lists it: C has neither an address nor a host, and its set is
// empty although it has an id. The full set also contains the address as text.
TEST_F(DeviceRegistryLookup, AlternateAndAllIdentifiersReadTheAddressIndex) {
    auto claimed = registryHeadset("A", kRegistryAddressA);
    claimed.cloudHostDeviceID = "HOST";
    EXPECT_EQ(registry->alternateIDs(claimed), (std::set<std::string>{"A", "HOST", "alt-A"}));
    EXPECT_EQ(registry->allIdentifiers(claimed), (std::set<std::string>{"00:11:22:33:44:55", "A", "HOST", "alt-A"}));
    EXPECT_TRUE(registry->alternateIDs(registryHeadset("C", std::nullopt)).empty());
}

TEST_F(DeviceRegistryLookup, CustomSymbolsAreStoredUnderTheRecordAndFoundThroughItsIdentifiers) {
    DeviceCustomSFSymbolConfiguration icon;
    icon.set(DeviceIconPart::main, DeviceCustomSFSymbol{"headphones"});
    // Caches B first, so that the sizes taken next can show whether setting a symbol empties the
    // identifier cache. The size goes from one to two when alt-A joins.
    ASSERT_TRUE(registry->fetch("B", std::nullopt));
    const auto filled = caches();

    registry->setCustomSFSymbolConfiguration(icon, "alt-A", std::nullopt);
    // A symbol change empties no other cache: B stays, and the setter's own look-up of alt-A joined it.
    EXPECT_EQ(caches()[1], filled[1] + 1);
    EXPECT_EQ(registry->customSFSymbolConfiguration("A"), icon);
    EXPECT_EQ(registry->customSFSymbolConfiguration("alt-A"), icon);
    EXPECT_EQ(registry->customSFSymbolConfiguration(std::nullopt), std::nullopt);
    EXPECT_EQ(registry->customSFSymbolConfiguration("unknown"), std::nullopt);

    // Without a record, under the identifier itself.
    registry->setCustomSFSymbolConfiguration(icon, "loose", std::nullopt);
    EXPECT_EQ(registry->customSFSymbolConfiguration("loose"), icon);

    // Passing no configuration removes the stored one. It was set through alt-A and is removed
    // through A, which works because both lead to the same record. The entry under loose belongs
    // to no record and remains.
    registry->setCustomSFSymbolConfiguration(std::nullopt, "A", std::nullopt);
    EXPECT_EQ(registry->customSFSymbolConfiguration("A"), std::nullopt);
    EXPECT_EQ(registry->customSFSymbolConfiguration("alt-A"), std::nullopt);
    EXPECT_EQ(registry->customSFSymbolConfiguration("loose"), icon);
}

// The result tells whether anything was taken off the list. It is false when no record is found
// and also when the record is found but none of its identifiers is listed.
TEST_F(DeviceRegistryLookup, UnignoringTakesEveryIdentifierOfTheRecordOffTheList) {
    EXPECT_FALSE(registry->unignoreDeviceIfNeeded("A", std::nullopt)); // not ignored
    registry->setIgnoredDeviceIdentifiers({"other", "alt-A", "00:11:22:33:44:55"});
    EXPECT_FALSE(registry->unignoreDeviceIfNeeded("nobody", std::nullopt));
    // Address A leads to record A, whose identifiers include alt-A and the address text, so one
    // call removes both entries. The unrelated entry stays, and the same request afterwards has
    // nothing left to remove.
    EXPECT_TRUE(registry->unignoreDeviceIfNeeded("unknown", kRegistryAddressA)); // found by address
    EXPECT_EQ(registry->ignoredDeviceIdentifiers(), (std::vector<std::string>{"other"}));
    EXPECT_FALSE(registry->unignoreDeviceIfNeeded("A", std::nullopt));
}
