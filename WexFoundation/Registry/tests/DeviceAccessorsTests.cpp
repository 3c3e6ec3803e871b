/*
 * Checks what is derived from a device or a stored description: bud and lid flags, printed texts,
 * display names, catalogue lookups, standalone-case detection and battery-alert targets. Three
 * sample devices serve as starting points, and most tests change one detail of a sample to show
 * which condition decides the answer. Product questions go to a small in-memory catalogue, while
 * names and identifiers come from a fake registry that the tests fill step by step. Several tests
 * build on what they stored earlier in the same test, so their statements can't be reordered
 * freely.
 */
#include "WexFoundation/Coding/tests/CodingFixtures.hpp"
#include "FakeDeviceDescriptionsStorageManager.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <gtest/gtest.h>

using namespace WexFoundation;
using Position = Battery::Position;
using Target = ModernBatteryAlertConfiguration::Target;

namespace {

// Prints as "00:11:22:33:44:55", the form expected among the alert targets. The three samples
// share it, so a registry record with this address is found for each of them.
const Data kAddress{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Must parse as a UUID, because the registry keys its known charging cases by UUID and not by
// text.
const std::string kCaseID = "0A1B2C3D-0000-4000-8000-000000000002";

// The catalogue the tests look products up in: 8194 and 8206 have a charging
// case (8194's model is mapped), 8202 has none.
std::shared_ptr<DeviceKnowledgeManager> catalogue() {
    // Only 8194 also names a product for its case (8212), and a standalone case is recognised by
    // that entry. 8206 has a case but no such number, which the tests use to tell the two facts
    // apart.
    DeviceCharacteristicsMap map;
    map.headsets = {
        {"Device1,8194", {.marketingName = "ZorPods", .hasChargingCase = true, .productID = 8194,
                          .chargingCaseProductID = 8212}},
        {"Device1,8206", {.marketingName = "ZorPods Pro", .hasChargingCase = true, .productID = 8206}},
        {"Device1,8202", {.marketingName = "Solo", .brand = "Beats", .productID = 8202}},
    };
    // Gives 8194 an effective model that differs from the text it is looked up by, so a test can
    // see whether the mapping was applied.
    map.models = {{"Device1,8194", "ZorPods2,1"}};
    return std::make_shared<InMemoryDeviceKnowledgeManager>(std::move(map));
}

// Registry and catalogue are created anew for each test, so names or records stored in one don't
// reach the next.
class DeviceAccessors : public ::testing::Test {
protected:
    // The registry the battery-alert targets ask.
    const std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry =
        std::make_shared<FakeDeviceDescriptionsStorageManager>();
    const std::shared_ptr<DeviceKnowledgeManager> knowledge = catalogue();
};

// Company and brand are the same for every vendor made here, so a test that expects different
// answers gets them from the id and the source.
DeviceVendor vendor(std::uint16_t id, VendorType source) { return DeviceVendor{id, "Company", "Brand", source}; }

// A ZorPods headset heard over BLE: left bud in the ear, right bud in the
// open case.
Device zorPods() {
    // The levels are picked to show that percentages are cut, not rounded: 0.999 prints as 99%,
    // while 0.29 and 0.57 times 100 fall just below 29 and 57 in floating point and print as 28%
    // and 56%. The last argument of the charging case says that its lid isn't closed.
    Device device{.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "zorpods", .productId = 8194,
                  .brand = "Dovez", .marketingName = "ZorPods", .updatedAt = {Date{100}}, .model = "Device1,8194",
                  .batteries = {Battery(Position::leftBud, 0.999, false), Battery(Position::rightBud, 0.29, true),
                                Battery(Position::chargingCase, 0.57, true)},
                  .chargingCase = ChargingCase(1, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::on, false),
                  .status = HeadsetStatus::primaryInEar | HeadsetStatus::airplane,
                  .audioState = Device::AudioState::idle, .address = kAddress, .smoothedRSSI = -58};
    device.setInEarState({BudState::left});
    device.setInCaseState({BudState::right});
    device.isBLEDevice = true;
    return device;
}

// A classic record standing for a smart case that advertises on its own.
Device standaloneCase() {
    // Meets every condition of a standalone case at once: a single battery at the case position,
    // vendor 0xFFF7, the same number as decimal 65527 in the model, and a model ending in the
    // record's own product number. StandaloneSmartCase breaks these one at a time.
    Device device{.source = DeviceSource::local(), .kind = DeviceKind::headset, .id = "smart-case", .productId = 8194,
                  .brand = "", .marketingName = "", .updatedAt = {Date{100}}, .model = "Vendor65527-Device1,8194",
                  .batteries = {Battery(Position::chargingCase, 0.0, false)}, .address = kAddress};
    device.classicVendor = vendor(0xFFF7, VendorType::Bluetooth);
    // Leaves the bud positions unknown, which is different from an empty set; the flags still have
    // to answer false.
    device._inEarState.reset();
    device._inCaseState.reset();
    return device;
}

Device thirdPartyHeadphones() {
    // Carries a product number the catalogue knows and a vendor it accepts on Bluetooth, so the
    // model text alone keeps it from being taken for a catalogue headset. The cloud source makes
    // it count as coming from a multi-host service.
    Device device{.source = DeviceSource::cloud("HOST-2"), .kind = DeviceKind::headset, .id = "sony", .productId = 8194,
                  .brand = "Sony", .marketingName = "", .updatedAt = {Date{100}}, .model = "Vendor76-Device1,8194",
                  .batteries = {Battery(Position::main, 0.5, false)}, .address = kAddress};
    device.classicVendor = vendor(0x004C, VendorType::Bluetooth);
    return device;
}

} // namespace

TEST_F(DeviceAccessors, FlagsAndTextsOverDeviceFixtures) {
    // The flags in each row follow the order of the declarations below, so a new flag has to be
    // added at the same place in every row. The two texts treat batteries differently. The first
    // prints case and buds in a fixed order and leaves out the main battery when those are there;
    // a lone case battery gives just "M: ?". The second prints each battery the device has, with
    // the case before the buds even when the record lists it last.
    const struct {
        const char* name;
        Device device;
        bool leftInEar, rightInEar, anyInEar, leftInCase, rightInCase, anyInCase, lidOpened, audioInUse, inSmartCase,
            multiHost, zorPodsLike, standalone;
        const char* batteries;
        const char* proxState;
    } cases[] = {
        {"device.json", Coding::fromValue<Device>(jsonFixture("device.json")), true, true, true, false, false, false,
         false, true, false, true, true, false, "C: 50% L: 80% R: 75%",
         "(M: 100% C: 50% L: 80% R: 75%) (RSSI: -55, Lid Open: N)"},
        {"zorPods", zorPods(), true, false, true, false, true, true, true, false, true, false, true, false,
         "C: 56% L: 99% R: 28%", "(C: 56% L: 99% R: 28%) (RSSI: -58, Lid Open: Y)"},
        {"standalone case", standaloneCase(), false, false, false, false, false, false, false, false, false, false,
         false, true, "M: ?", "(C: 0%) (RSSI: 0, Lid Open: N)"},
        {"third party", thirdPartyHeadphones(), false, false, false, false, false, false, false, false, false, true,
         false, false, "M: 50%", "(M: 50%) (RSSI: 0, Lid Open: N)"},
    };
    for (const auto& c : cases) {
        // Without the name, a failing flag wouldn't tell which of the four devices it belongs to.
        SCOPED_TRACE(c.name);
        const Device& d = c.device;
        EXPECT_EQ(d.isLeftBudInEar(), c.leftInEar);
        EXPECT_EQ(d.isRightBudInEar(), c.rightInEar);
        EXPECT_EQ(d.isAnyBudInEar(), c.anyInEar);
        EXPECT_EQ(d.isLeftBudInCase(), c.leftInCase);
        EXPECT_EQ(d.isRightBudInCase(), c.rightInCase);
        EXPECT_EQ(d.isAnyBudInCase(), c.anyInCase);
        // A second way to ask the same question, so it is checked against the same column.
        EXPECT_EQ(d.anyBudInChargingCase(), c.anyInCase);
        EXPECT_EQ(d.caseLidOpened(), c.lidOpened);
        EXPECT_EQ(d.isAudioInUse(), c.audioInUse);
        EXPECT_EQ(d.isInSmartCase(), c.inSmartCase);
        EXPECT_EQ(d.isFromMultiHostService(), c.multiHost);
        // Having a catalogue entry and being like this product go together here, so one column
        // covers this check and the next. The standalone case has neither, although its product
        // number is in the catalogue.
        EXPECT_EQ(knowledge->isZorPodsLike(d), c.zorPodsLike);
        EXPECT_EQ(knowledge->headsetProperties(d).has_value(), c.zorPodsLike);
        EXPECT_EQ(knowledge->isStandaloneSmartChargingCaseRepresentation(d), c.standalone);
        EXPECT_EQ(d.batteriesDescription(), c.batteries);
        EXPECT_EQ(d.conciseProxStateDescription(), c.proxState);
    }
}

// This text keeps the order of the battery list, left, right, case, where the other two put the
// case first. The name is passed in by the caller, so the device doesn't need to know the
// registry.
TEST_F(DeviceAccessors, ConciseDescriptionUsesTheDisplayNameAndListOrder) {
    auto device = zorPods();
    EXPECT_EQ(device.conciseDescriptionWithBatteries(registry->displayName(device)), "ZorPods (Device1,8194 - zorpods) (L: 99% R: 28% C: 56%)");
    // The custom name is stored under the device's own id, so no registry record is needed to find
    // it.
    registry->customNames["zorpods"] = "Kitchen";
    device.batteries.clear();
    // Without batteries the brackets stay but are empty, while batteriesDescription() falls back
    // to an unknown main battery.
    EXPECT_EQ(device.conciseDescriptionWithBatteries(registry->displayName(device)), "Kitchen (Device1,8194 - zorpods) ()");
    EXPECT_EQ(device.conciseProxStateDescription(), "() (RSSI: -58, Lid Open: Y)");
    EXPECT_EQ(device.batteriesDescription(), "M: ?");

    // One bud is enough for the three-part text, with a question mark for each part that is
    // absent. A level of zero is printed as "0!" there, but as "0%" in the other text.
    device.batteries = {Battery(Position::rightBud, 0.0, false)};
    EXPECT_EQ(device.batteriesDescription(), "C: ? L: ? R: 0!");
    EXPECT_EQ(device.conciseProxStateDescription(), "(R: 0%) (RSSI: -58, Lid Open: Y)");
}

TEST_F(DeviceAccessors, LevelsWithoutAWholePercentagePrintAsUnknown) {
    auto device = zorPods();
    // 1e17 times 100 is 1e19, more than a signed 64-bit number can hold (about 9.2e18), and
    // converting such a value to an integer is undefined in C++. It has to come out as a question
    // mark, and the right bud beside it must still print normally.
    device.batteries = {Battery(Position::leftBud, 1e17, false), Battery(Position::rightBud, 0.5, false)};
    EXPECT_EQ(device.batteriesDescription(), "C: ? L: ? R: 50%");
    // The left bud is still listed, because it has a battery; only its level is unknown.
    EXPECT_EQ(device.conciseProxStateDescription(), "(L: ? R: 50%) (RSSI: -58, Lid Open: Y)");
}

TEST_F(DeviceAccessors, DisplayNamePrefersTheRegistrysCustomName) {
    auto device = zorPods();
    // With no custom name and no name of its own, the device is shown by its marketing name.
    EXPECT_EQ(registry->displayName(device), "ZorPods");
    device.name = "Ana's ZorPods";
    EXPECT_EQ(registry->displayName(device), "Ana's ZorPods");

    // Found through the stored record's alternate id, by address.
    registry->descriptions.push_back(DeviceDescription{.id = "stored", .name = "x", .address = kAddress});
    // The name takes three steps to find: the device's address leads to the stored record, the
    // index lists "old-id" for that address, and the custom name is kept under "old-id". The
    // device's own id "zorpods" appears in none of them.
    registry->identifiersByAddress[kAddress] = {"old-id"};
    registry->customNames["old-id"] = "Kitchen";
    EXPECT_EQ(registry->displayName(device), "Kitchen");

    auto unnamed = thirdPartyHeadphones();
    // The sample's usual address would lead to the record above and give "Kitchen". With another
    // address and no names at all, the result is empty text.
    unnamed.address = Data{1, 2, 3, 4, 5, 6};
    EXPECT_EQ(registry->displayName(unnamed), "");
}

TEST_F(DeviceAccessors, BatteriesByPosition) {
    auto device = zorPods();
    EXPECT_EQ(device.battery(Position::rightBud)->level(), 0.29);
    // A position without a battery gives an empty optional, so it has to be tested before it is
    // used.
    EXPECT_EQ(device.battery(Position::main), std::nullopt);

    // Appended when the position has none.
    Device twoLeft = device;
    // Works on a copy, so the three batteries of the original are still there for the last part of
    // the test. With main and right bud listed, the left bud is new and lands at index 2.
    twoLeft.batteries = {Battery(Position::main, 1, false), Battery(Position::rightBud, 0.5, false)};
    twoLeft.updateBattery(Position::leftBud, Battery(Position::leftBud, 0.4, false));
    ASSERT_EQ(twoLeft.batteries.size(), 3u);
    EXPECT_EQ(twoLeft.batteries[2].position(), Position::leftBud);

    // Only the first of two batteries at the position is replaced.
    twoLeft.batteries.push_back(Battery(Position::leftBud, 0.1, false));
    // The list is now main, right, left 0.4, left 0.1. The update stops at the first left bud, so
    // index 2 becomes 0.9 and index 3 keeps 0.1.
    twoLeft.updateBattery(Position::leftBud, Battery(Position::leftBud, 0.9, true));
    EXPECT_EQ(twoLeft.batteries[2].level(), 0.9);
    EXPECT_EQ(twoLeft.batteries[3].level(), 0.1);

    // A battery that says another position is stored under the one asked for,
    // with everything else it carries.
    Battery stray(Position::main, 0.3, Battery::ChargeState::powerAdapter, Battery::SpecialPowerState::lowPowerMode,
                  std::nullopt, Battery::TimeRemaining::charge(12), Battery::UnreliableState::stale);
    // The device already has a case battery, so this replaces it and the count stays at three. The
    // battery says main, but the position asked for wins.
    device.updateBattery(Position::chargingCase, stray);
    const auto stored = device.battery(Position::chargingCase);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->level(), 0.3);
    EXPECT_EQ(stored->timeRemaining, Battery::TimeRemaining::charge(12));
    EXPECT_EQ(stored->unreliableState, Battery::UnreliableState::stale);
    EXPECT_EQ(stored->specialPowerState, Battery::SpecialPowerState::lowPowerMode);
    // Had the battery kept its own position, it would be found here and the case would have none.
    EXPECT_EQ(device.battery(Position::main), std::nullopt);
    EXPECT_EQ(device.batteries.size(), 3u);
}

TEST_F(DeviceAccessors, CaseLidNeedsACase) {
    auto device = standaloneCase();
    // With no charging case there is nowhere to keep the lid state, so the call has no effect; it
    // doesn't create a case just to hold it.
    device.setCaseLidOpened(true);
    EXPECT_FALSE(device.caseLidOpened());
    EXPECT_EQ(device.chargingCase, std::nullopt);

    // The case starts with its lid closed, so the two checks after the call show a real change.
    device.chargingCase = ChargingCase(1, ChargingCase::LEDColor::off, ChargingCase::LEDStatus::off, true);
    device.setCaseLidOpened(true);
    EXPECT_TRUE(device.caseLidOpened());
    EXPECT_FALSE(device.chargingCase->lidClosed);
}

// The vendor may be absent, but if present its id and source must fit together: 0x05AC is accepted
// on USB and refused on Bluetooth, and 0x004C is refused when the source is unknown. Kind, model
// text and product number are each needed as well, and the product must be in the catalogue.
TEST_F(DeviceAccessors, CatalogueEntryOnlyForDovezHeadsets) {
    const struct {
        const char* name;
        DeviceKind kind;
        std::optional<DeviceVendor> vendor;
        const char* model;
        std::optional<std::int64_t> productId;
        bool found;
    } cases[] = {
        {"no vendor", DeviceKind::headset, std::nullopt, "Device1,8206", 8206, true},
        {"Dovez on Bluetooth", DeviceKind::headset, vendor(0x004C, VendorType::Bluetooth), "Device1,8206", 8206, true},
        {"Dovez on USB", DeviceKind::headset, vendor(0x05AC, VendorType::USB), "Device1,8206", 8206, true},
        {"USB identifier on Bluetooth", DeviceKind::headset, vendor(0x05AC, VendorType::Bluetooth), "Device1,8206", 8206, false},
        {"unknown source", DeviceKind::headset, vendor(0x004C, VendorType::unknown), "Device1,8206", 8206, false},
        {"third-party model", DeviceKind::headset, vendor(0x004C, VendorType::Bluetooth), "Vendor76-1", 8206, false},
        {"no product", DeviceKind::headset, std::nullopt, "Device1,8206", std::nullopt, false},
        {"unknown product", DeviceKind::headset, std::nullopt, "Device1,1", 1, false},
        {"not a headset", DeviceKind::accessory, std::nullopt, "Device1,8206", 8206, false},
    };
    for (const auto& c : cases) {
        Device device = zorPods();
        device.kind = c.kind;
        device.classicVendor = c.vendor;
        device.model = c.model;
        device.productId = c.productId;
        EXPECT_EQ(knowledge->headsetProperties(device).has_value(), c.found) << c.name;
        // The stored description gets the same four values as the device and has to give the same
        // answer, which keeps the two lookups from drifting apart.
        const DeviceDescription description{.kind = c.kind, .model = c.model, .pid = c.productId, .vendor = c.vendor};
        EXPECT_EQ(description.headsetProperties(*knowledge).has_value(), c.found) << c.name;
    }
    // Uses 8194, the one product in the catalogue that names a case product.
    EXPECT_EQ(knowledge->headsetProperties(zorPods())->chargingCaseProductID, 8212);
}

TEST_F(DeviceAccessors, StandaloneSmartCase) {
    EXPECT_TRUE(knowledge->isStandaloneSmartChargingCaseRepresentation(standaloneCase()));

    // Starts from a fresh standalone case on each call, so one change doesn't leak into the next
    // and every false answer has a single cause.
    const auto changed = [this](auto change) {
        auto device = standaloneCase();
        change(device);
        return knowledge->isStandaloneSmartChargingCaseRepresentation(device);
    };
    // A bud battery means that a headset is reporting, not a case alone.
    EXPECT_FALSE(changed([](Device& d) { d.batteries.push_back(Battery(Position::leftBud, 0.5, false)); }));
    EXPECT_FALSE(changed([](Device& d) { d.batteries.clear(); }));
    EXPECT_FALSE(changed([](Device& d) { d.isBLEDevice = true; }));
    // The product number is still 8194, so model and product disagree by one.
    EXPECT_FALSE(changed([](Device& d) { d.model = "Vendor65527-Device1,8195"; }));
    EXPECT_FALSE(changed([](Device& d) { d.classicVendor->id = 0xFFF6; }));
    // Known to the catalogue, but without a charging-case product.
    EXPECT_FALSE(changed([](Device& d) {
        // Product and model are changed together so that they still agree, which leaves the
        // catalogue entry as the only reason for the refusal.
        d.productId = 8206;
        d.model = "Vendor65527-Device1,8206";
    }));

    // The registry also counts a device whose id is a known charging case.
    auto byCase = zorPods();
    EXPECT_FALSE(registry->isStandaloneSmartChargingCase(byCase, *knowledge));
    byCase.id = kCaseID;
    // An id in UUID form isn't enough; it has to be among the charging cases the registry knows.
    EXPECT_FALSE(registry->isStandaloneSmartChargingCase(byCase, *knowledge));
    registry->knownChargingCases[*UUID::fromString(kCaseID)] = UUID();
    EXPECT_TRUE(registry->isStandaloneSmartChargingCase(byCase, *knowledge));
    // A device that has the standalone form counts without being in that list.
    EXPECT_TRUE(registry->isStandaloneSmartChargingCase(standaloneCase(), *knowledge));
}

TEST_F(DeviceAccessors, PlaceholderFromAStoredDescription) {
    DeviceDescription description{.id = "stored", .kind = DeviceKind::headset, .name = "Ana's ZorPods",
                                  .model = "Device1,8194", .createdAt = Date{42}, .pid = 8194};
    // The description has no address, so the device gets the bytes of the invalid address instead
    // of an empty value. Brand, marketing name and effective model are filled in from the
    // catalogue, and the creation time of the record becomes the update time.
    const auto device = deviceFromDescription(description, *knowledge);
    EXPECT_EQ(device.source, DeviceSource::local());
    EXPECT_EQ(device.id, "stored");
    EXPECT_EQ(device.productId, 8194);
    EXPECT_EQ(device.brand, "Dovez");
    EXPECT_EQ(device.marketingName, "ZorPods");
    EXPECT_EQ(device.updatedAt.wrappedValue, Date{42});
    EXPECT_EQ(device.name, "Ana's ZorPods");
    EXPECT_EQ(device.model, "ZorPods2,1");
    EXPECT_EQ(device.colorCode, 0);
    EXPECT_TRUE(device.batteries.empty());
    EXPECT_TRUE(device.isPaired);
    EXPECT_EQ(device.address, WCBluetoothAddress::invalid().dataRepresentation());
    // Both sets are present but empty, not unset as in the standalone sample.
    EXPECT_EQ(device._inEarState, std::set<BudState>{});
    EXPECT_EQ(device._inCaseState, std::set<BudState>{});
    EXPECT_FALSE(device.isBLEDevice);

    // The description's own marketing name and colour take precedence. As a mobile device it gets
    // no catalogue entry, so the brand stays empty although product and model are the same as
    // before.
    description.marketingName = "Own name";
    description.colorCode = 3;
    description.address = kAddress;
    description.kind = DeviceKind::mobile;
    description.mobileDeviceClass = MobileDeviceClass("iPhone");
    auto withAddress = deviceFromDescription(description, *knowledge);
    EXPECT_EQ(withAddress.marketingName, "Own name");
    EXPECT_EQ(withAddress.brand, "");
    EXPECT_EQ(withAddress.colorCode, 3);
    EXPECT_EQ(withAddress.address, kAddress);
    EXPECT_EQ(withAddress.mobileDeviceClass, MobileDeviceClass("iPhone"));
    // An address passed by the caller takes precedence over the one in the description.
    EXPECT_EQ(deviceFromDescription(description, *knowledge, WCBluetoothAddress("aa:bb:cc:dd:ee:ff")).address,
              (Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST_F(DeviceAccessors, BatteryAlertTargets) {
    // Unknown to the registry: its own id and address, even for a headset.
    const auto device = zorPods();
    EXPECT_EQ(batteryAlertTarget(device, *registry), Target({"zorpods"}, WCBluetoothAddress(kAddress)));

    // Once recorded (found here by address), the record's target.
    registry->descriptions.push_back(
        DeviceDescription{.id = "stored", .kind = DeviceKind::headset, .model = "Device1,8194", .address = kAddress});
    // The target now lists the record's id, the indexed id and the printed address, and the
    // device's own id "zorpods" is no longer in it. An alert stored under an older identifier can
    // therefore still be matched.
    registry->identifiersByAddress[kAddress] = {"old-id"};
    EXPECT_EQ(batteryAlertTarget(device, *registry),
              Target({"stored", "old-id", "00:11:22:33:44:55"}, WCBluetoothAddress(kAddress)));

    // Stored records alone: the address index knows none of these.
    registry->identifiersByAddress.clear();
    // A headset's target takes in the claiming host, while the Mac is known by its id alone, even
    // with an address. The two-byte address has no printed form to add, but the target still
    // carries its bytes.
    const struct {
        const char* name;
        DeviceDescription description;
        Target target;
    } cases[] = {
        {"claimed headset without address", DeviceDescription{.id = "h", .cloudHostDeviceID = "h2"},
         Target({"h", "h2"}, WCBluetoothAddress::invalid())},
        {"Mac with address", DeviceDescription{.id = "m", .kind = DeviceKind::mac, .address = kAddress},
         Target({"m"}, WCBluetoothAddress(kAddress))},
        {"headset with a short address", DeviceDescription{.id = "s", .address = Data{1, 2}},
         Target({"s"}, WCBluetoothAddress(Data{1, 2}))},
    };
    for (const auto& c : cases) EXPECT_EQ(batteryAlertTarget(c.description, *registry), c.target) << c.name;
}

// Case and both buds are offered only when the catalogue has an entry with a charging case for the
// description. In the other rows, whether the product has no case, the entry isn't found or the
// device is no headset, the answer is the main battery and not an empty set.
TEST_F(DeviceAccessors, BatteryAlertPartsFollowTheCatalogue) {
    const struct {
        const char* name;
        DeviceDescription description;
        std::set<Position> parts;
    } cases[] = {
        {"with case", DeviceDescription{.model = "Device1,8194", .pid = 8194},
         {Position::chargingCase, Position::leftBud, Position::rightBud}},
        {"without case", DeviceDescription{.model = "Device1,8202", .pid = 8202}, {Position::main}},
        {"no product", DeviceDescription{.model = "Device1,8194"}, {Position::main}},
        {"third-party model", DeviceDescription{.model = "Vendor76-Device1,8194", .pid = 8194}, {Position::main}},
        {"other vendor", DeviceDescription{.model = "Device1,8194", .pid = 8194, .vendor = vendor(0x0001, VendorType::Bluetooth)},
         {Position::main}},
        {"a Mac", DeviceDescription{.kind = DeviceKind::mac, .model = "Device1,8194", .pid = 8194}, {Position::main}},
    };
    // The row's name is printed with a failure, since several rows expect the same parts.
    for (const auto& c : cases) EXPECT_EQ(c.description.batteryAlertParts(*knowledge), c.parts) << c.name;
}
