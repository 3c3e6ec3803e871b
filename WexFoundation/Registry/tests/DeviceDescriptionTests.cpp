// The stored device record: its keyed form (read from a binary property list
// another writer made), creation and refresh from sightings, both matches and
// its own identifiers.

#include "WexFoundation/Coding/tests/DecodingFailure.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;
using WexBase::ValuePropertyList;

using namespace WexFoundation;

namespace {

// Tests derive the stored low bytes from this value: the last three of the six, {0x33, 0x44,
// 0x55}, are what addressLSB has to hold.
const Data kDescriptionAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

// Binary mode keeps the bytes of the property list untouched. A file that cannot be opened gives
// empty Data here rather than an error, so a missing fixture shows up only when the list is read.
Data descriptionFixture(const std::string& name) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/" + name, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The defaults have to stay equal to the vendor stored in the first entry of
// device-descriptions.bplist, because the test on that list compares the decoded vendor with this
// value.
DeviceVendor descriptionVendor(std::uint16_t id = 0x004C) {
    return DeviceVendor{.id = id, .companyName = "Dovez Inc.", .localizedBrandName = "Dovez",
                        .source = VendorType::Bluetooth};
}

// Each call builds a new Device, so a test can change its copy without touching another.
// classicCategory and its origin are left unset; a test about categories has to fill them in
// itself.
Device sightedHeadset() {
    return Device{.source = DeviceSource::nearbyHost("HOST-1"),
                  .kind = DeviceKind::headset,
                  .id = "A1",
                  .productId = 8206,
                  .brand = "Dovez",
                  .marketingName = "ZorPods Pro",
                  .name = "Ana's ZorPods",
                  .model = "Device1,8206",
                  .colorCode = 2,
                  .address = kDescriptionAddress,
                  .classicVendor = descriptionVendor(),
                  .mobileDeviceClass = MobileDeviceClass::Watch()};
}

} // namespace

TEST(DeviceDescription, StoredListFromAnotherWriterReadsWithTheExactKeys) {
    const auto stored = ValuePropertyList::read(descriptionFixture("device-descriptions.bplist"));
    const auto& entries = *stored.arrayValue();
    // This stops the test on a wrong count, since the entries are indexed up to 2 below.
    ASSERT_EQ(entries.size(), 3u);

    const auto full = Coding::fromValue<DeviceDescription>(entries[0]);
    EXPECT_EQ(full.source(), DeviceSource::nearbyHost("HOST-1"));
    EXPECT_EQ(full.cloudHostDeviceID, "CLOUD-HOST");
    EXPECT_EQ(full.createdAt, Date{756000000});
    EXPECT_EQ(full.addressLSB, (Data{0x33, 0x44, 0x55}));
    EXPECT_EQ(full.category, ClassicAccessoryCategory::headphone);
    EXPECT_EQ(full.vendor, descriptionVendor());
    EXPECT_EQ(full.changeTag, 1024);
    EXPECT_EQ(full.mobileDeviceClass, MobileDeviceClass::Watch());
    // Written back, every key comes out as it was read, in field order.
    EXPECT_EQ(Coding::toValue(full), entries[0]);

    // No "_source": local when read, and still absent when written back;
    // negative numbers survive; unknown keys are ignored.
    const auto legacy = Coding::fromValue<DeviceDescription>(entries[1]);
    // _source is the optional exactly as stored, while source() fills in local for a missing one.
    // Both are checked because only the first shows that nothing was stored.
    EXPECT_EQ(legacy._source, std::nullopt);
    EXPECT_EQ(legacy.source(), DeviceSource::local());
    EXPECT_EQ(legacy.pid, -3);
    EXPECT_EQ(legacy.colorCode, -1);
    EXPECT_EQ(legacy.identifiers(), (std::set<std::string>{"legacy"}));
    const auto written = Coding::toValue(legacy);
    EXPECT_EQ(written.dictionaryValue()->find("_source"), nullptr);
    // The second round trip goes through real binary list bytes, so the missing source and the
    // negative numbers must survive serialisation as well as the step to a Value.
    EXPECT_EQ(Coding::fromPropertyList<DeviceDescription>(Coding::toPropertyList(legacy, PropertyListFormat::binary)),
              legacy);

    // Explicitly local is another record than one without a source.
    auto explicitLocal = legacy;
    // source() answers local before and after this call. What changes is the stored optional, from
    // empty to local, and both equality and the hash look at that optional.
    explicitLocal.setSource(DeviceSource::local());
    EXPECT_NE(explicitLocal, legacy);
    EXPECT_NE(std::hash<DeviceDescription>{}(explicitLocal), std::hash<DeviceDescription>{}(legacy));

    // A kind this build does not know fails the record alone.
    const auto failure = decodingFailure<DeviceDescription>(ValueJSON::write(entries[2]));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->kind(), Coding::DecodingError::Kind::dataCorrupted);
}

TEST(DeviceDescription, DecodingNeedsTheFiveRequiredKeys) {
    // Only the required keys are present. The stored number 4 has to decode to DeviceKind::mac, as
    // the comparison below shows.
    const Value minimal = Value::Dictionary{{"id", "X"}, {"kind", 4}, {"name", "Mac"}, {"model", "Mac1,1"},
                                            {"createdAt", Date{1}}};
    const auto record = Coding::fromValue<DeviceDescription>(minimal);
    // Comparing with an aggregate that names just these five members proves that absent optional
    // keys leave their members at the defaults instead of failing the record.
    EXPECT_EQ(record, (DeviceDescription{.id = "X", .kind = DeviceKind::mac, .name = "Mac", .model = "Mac1,1",
                                         .createdAt = Date{1}}));
    for (const char* key : {"id", "kind", "name", "model", "createdAt"}) {
        // The dictionary is copied on each pass, so exactly one key is missing at a time and the
        // failure can be put down to that key.
        auto missing = *minimal.dictionaryValue();
        missing.remove(key);
        const auto failure = decodingFailure<DeviceDescription>(ValueJSON::write(Value(missing)));
        ASSERT_TRUE(failure.has_value()) << key;
        EXPECT_EQ(failure->kind(), Coding::DecodingError::Kind::keyNotFound) << key;
    }
}

TEST(DeviceDescription, CreationFromASighting) {
    // Read before the record is made, this is a lower bound for createdAt. The check below uses
    // "at least" because both readings may fall on the same instant.
    const auto before = Date::now();
    const auto record = DeviceDescription::fromDevice(sightedHeadset());
    EXPECT_EQ(record._source, DeviceSource::nearbyHost("HOST-1"));
    EXPECT_EQ(record.id, "A1");
    EXPECT_EQ(record.name, "Ana's ZorPods");
    EXPECT_EQ(record.marketingName, "ZorPods Pro");
    EXPECT_EQ(record.addressLSB, (Data{0x33, 0x44, 0x55}));
    EXPECT_EQ(record.colorCode, 2);
    EXPECT_EQ(record.cloudHostDeviceID, std::nullopt);
    EXPECT_EQ(record.changeTag, std::nullopt);
    EXPECT_GE(record.createdAt.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    // An identifier passed as the second argument replaces the sighting's own: the device says A1
    // and the record says B2.
    EXPECT_EQ(DeviceDescription::fromDevice(sightedHeadset(), std::string("B2")).id, "B2");

    auto unnamed = sightedHeadset();
    unnamed.name = std::nullopt;
    // A record needs a name, which is one of the keys decoding insists on, so a sighting without
    // one gets this placeholder.
    EXPECT_EQ(DeviceDescription::fromDevice(unnamed).name, "No Name");

    // An accessory's marketing name and category count only from its own metadata.
    const struct {
        std::optional<ClassicAccessoryCategoryOrigin> origin;
        bool keepsFacts;
    } accessoryCases[] = {{ClassicAccessoryCategoryOrigin::deviceMetadata, true},
                          {ClassicAccessoryCategoryOrigin::powerSource, false},
                          {std::nullopt, false}};
    // The sighting carries a marketing name and a category in every pass, so a dropped fact is due
    // to the origin alone. With powerSource, "ZorPods Pro" and mouse are both left out, just as
    // with no origin at all.
    for (const auto& c : accessoryCases) {
        auto accessory = sightedHeadset();
        accessory.kind = DeviceKind::accessory;
        accessory.classicCategory = ClassicAccessoryCategory::mouse;
        accessory.classicCategoryOrigin = c.origin;
        const auto made = DeviceDescription::fromDevice(accessory);
        EXPECT_EQ(made.marketingName.has_value(), c.keepsFacts);
        EXPECT_EQ(made.category.has_value(), c.keepsFacts);
    }
}

TEST(DeviceDescription, RefreshKeepsWhatTheSightingLacks) {
    auto stored = DeviceDescription::fromDevice(sightedHeadset());
    // These three values cannot come from a sighting, so finding them again after the refresh
    // proves they were carried over from the stored record.
    stored.cloudHostDeviceID = "CLAIMER";
    stored.changeTag = 7;
    stored.createdAt = Date{5};

    auto sighting = sightedHeadset();
    sighting.source = DeviceSource::local();
    // The refreshed record stays a headset: a refresh does not take over the kind. The sighting's
    // kind still matters, because it makes the marketing name subject to the accessory rule.
    sighting.kind = DeviceKind::accessory;
    sighting.name = std::nullopt;
    sighting.productId = std::nullopt;
    // This address is present but invalid, which is a different case from an empty optional. It
    // has to count as lacking, or it would overwrite the stored address and its low bytes.
    sighting.address = WCBluetoothAddress::invalid().dataRepresentation();
    sighting.classicVendor = std::nullopt;
    sighting.mobileDeviceClass = std::nullopt;
    sighting.model = "Device1,9999";
    sighting.colorCode = 9;

    const auto refreshed = stored.updated(sighting);
    EXPECT_EQ(stored.model, "Device1,8206"); // updated() leaves the receiver alone
    EXPECT_EQ(refreshed._source, DeviceSource::local());
    EXPECT_EQ(refreshed.kind, DeviceKind::headset);
    EXPECT_EQ(refreshed.createdAt, Date{5});
    EXPECT_EQ(refreshed.cloudHostDeviceID, "CLAIMER");
    EXPECT_EQ(refreshed.changeTag, 7);
    EXPECT_EQ(refreshed.name, "Ana's ZorPods");
    EXPECT_EQ(refreshed.pid, 8206);
    EXPECT_EQ(refreshed.address, kDescriptionAddress);
    EXPECT_EQ(refreshed.addressLSB, (Data{0x33, 0x44, 0x55}));
    EXPECT_EQ(refreshed.vendor, descriptionVendor());
    EXPECT_EQ(refreshed.mobileDeviceClass, MobileDeviceClass::Watch());
    EXPECT_EQ(refreshed.model, "Device1,9999");
    EXPECT_EQ(refreshed.colorCode, 9);
    // An accessory sighting without trusted facts keeps the stored ones.
    EXPECT_EQ(refreshed.marketingName, "ZorPods Pro");

    auto moved = stored;
    auto elsewhere = sightedHeadset();
    elsewhere.address = Data{1, 2, 3, 4, 5, 6};
    // update() changes the record in place, unlike updated(). The new address also renews the
    // derived bytes, so {1, 2, 3, 4, 5, 6} leaves {4, 5, 6}, and the second argument replaces the
    // id.
    moved.update(elsewhere, std::string("override"));
    EXPECT_EQ(moved.id, "override");
    EXPECT_EQ(moved.addressLSB, (Data{4, 5, 6}));
}

TEST(DeviceDescription, MatchesASightingOnlyWhenEveryStoredFactAgrees) {
    const auto stored = DeviceDescription::fromDevice(sightedHeadset());
    EXPECT_TRUE(stored.matches(sightedHeadset()));

    // Each row changes one field of an otherwise identical sighting, so its result belongs to that
    // field. Source, vendor and category are the changes that leave the match standing.
    const struct {
        const char* name;
        std::function<void(Device&)> change;
        bool matches;
    } cases[] = {
        {"another id", [](Device& d) { d.id = "B"; }, false},
        {"another kind", [](Device& d) { d.kind = DeviceKind::mobile; }, false},
        {"no name", [](Device& d) { d.name = std::nullopt; }, false},
        {"another model", [](Device& d) { d.model = "X"; }, false},
        {"another marketing name", [](Device& d) { d.marketingName = "Other"; }, false},
        {"no product", [](Device& d) { d.productId = std::nullopt; }, false},
        {"another address", [](Device& d) { d.address = Data{9, 9, 9, 9, 9, 9}; }, false},
        {"another colour", [](Device& d) { d.colorCode = 3; }, false},
        {"another class", [](Device& d) { d.mobileDeviceClass = MobileDeviceClass::iPhone(); }, false},
        {"another source", [](Device& d) { d.source = DeviceSource::local(); }, true},
        {"another vendor", [](Device& d) { d.classicVendor = std::nullopt; }, true},
        {"another category", [](Device& d) { d.classicCategory = ClassicAccessoryCategory::mouse; }, true},
    };
    for (const auto& c : cases) {
        auto device = sightedHeadset();
        c.change(device);
        EXPECT_EQ(stored.matches(device), c.matches) << c.name;
    }
}

TEST(DeviceDescription, MatchesAnotherRecordDespiteDatesTagsHostsAndSources) {
    const auto first = DeviceDescription::fromDevice(sightedHeadset());
    auto later = first;
    later.createdAt = Date{first.createdAt.secondsSinceReferenceDate + 60};
    later.changeTag = 3;
    later.cloudHostDeviceID = "HOST";
    later.setSource(DeviceSource::cloud("X"));
    // Equality compares the date, tag, host and source that matches() passes over, so the two must
    // not be used in place of each other.
    EXPECT_NE(later, first);
    EXPECT_TRUE(later.matches(first));

    // The receiver's low bytes are held against the argument's address.
    auto stale = first;
    // Only the low bytes change and the full address stays, which makes the match one-sided. stale
    // offers {0, 0, 0} against an address ending in 33 44 55 and fails; first offers 33 44 55
    // against stale's unchanged address and succeeds.
    stale.addressLSB = Data{0, 0, 0};
    EXPECT_FALSE(stale.matches(first));
    EXPECT_TRUE(first.matches(stale));
    auto noAddress = first;
    noAddress.address = std::nullopt;
    noAddress.addressLSB = std::nullopt;
    // Two missing addresses agree with each other, but stored low bytes find nothing to agree with
    // in a record that has no address.
    EXPECT_TRUE(noAddress.matches(noAddress));
    EXPECT_FALSE(first.matches(noAddress));
    auto otherCategory = first;
    // The category counts between two records, although a match against a sighting ignores it.
    otherCategory.category = ClassicAccessoryCategory::mouse;
    EXPECT_FALSE(otherCategory.matches(first));
}

TEST(DeviceDescription, OwnIdentifiers) {
    // The address joins the id only for a record that is not an accessory and whose address has
    // full length; the two-byte address is left out without an error. The records that name no
    // kind rely on the default kind.
    const struct {
        const char* name;
        DeviceDescription record;
        std::set<std::string> identifiers;
    } cases[] = {
        {"headset with an address", DeviceDescription{.id = "h", .address = kDescriptionAddress},
         {"h", "00:11:22:33:44:55"}},
        {"headset without an address", DeviceDescription{.id = "h"}, {"h"}},
        {"accessory with an address", DeviceDescription{.id = "a", .kind = DeviceKind::accessory, .address = kDescriptionAddress},
         {"a"}},
        {"headset with a short address", DeviceDescription{.id = "s", .address = Data{1, 2}}, {"s"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.record.identifiers(), c.identifiers) << c.name;
        EXPECT_EQ(c.record.primaryIdentifiers(), c.identifiers) << c.name;
    }
}
