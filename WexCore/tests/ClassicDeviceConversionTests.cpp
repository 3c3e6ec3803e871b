/*
 * Checks how a classic Bluetooth device becomes a device record: its kind, model code, names,
 * batteries, charging case and status. The helpers build the input: vendor() feeds classic(),
 * which returns a paired and connected device, and conversion() wraps a small in-memory catalogue
 * and a fixed host ID callback. The tests then set fields on such a device and compare what the
 * conversion returns. Results depend on the vendor's number and source, on the catalogue and on
 * the inference option, so the tables vary these separately.
 */
#include "WexCore/Feeds/ClassicDeviceConversion.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using WexClassic::BluetoothClassicDevice;
using WexCore::ClassicDeviceConversion;
using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::ClassicAccessoryCategory;
using WexFoundation::ClassicAccessoryTransport;
using WexFoundation::DeviceKind;
using WexFoundation::DeviceVendor;
using WexFoundation::HeadsetStatus;
using WexFoundation::VendorType;

namespace {

const WexBase::Data addressBytes{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};

// Headset 0x200E "ZorPods Pro" with a case and a colour override, and the
// accessory model "Device1,615" "Magic Thing".
std::shared_ptr<WexFoundation::InMemoryDeviceKnowledgeManager> knowledge() {
    WexFoundation::DeviceCharacteristicsMap map;
    WexFoundation::HeadsetProperties pro;
    pro.marketingName = "ZorPods Pro";
    pro.hasChargingCase = true;
    pro.productID = 0x200E;
    pro.colorCodeOverrides = {{"3", 7}};
    // The key carries the product ID in decimal: 0x200E is 8206. Key and ID must agree, or a
    // device with that ID misses the entry.
    map.headsets["Device1,8206"] = pro;
    WexFoundation::HeadsetProperties beats;
    beats.marketingName = "Caseless";
    beats.brand = "Beats";
    beats.productID = 0x2011;
    map.headsets["Device1,8209"] = beats;
    map.accessories = std::map<std::string, WexFoundation::AccessoryDeviceInfo>{
        {"Device1,615", WexFoundation::AccessoryDeviceInfo{.marketingName = "Magic Thing"}}};
    auto manager = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    manager->setMap(map);
    return manager;
}

// The source matters as much as the number: 0x004C from a Bluetooth source counts as Dovez in
// these tests, while the same number from an unknown source does not.
DeviceVendor vendor(std::uint16_t id, VendorType source, std::string brand = "Acme") {
    return DeviceVendor{.id = id, .companyName = brand + " Inc.", .localizedBrandName = brand, .source = source};
}

// Leaves battery levels, colour and product name unset, so a test fills in only what it is about.
// Product 17 is in neither catalogue list above, which forces the fallbacks unless a test passes
// another ID.
BluetoothClassicDevice classic(ClassicAccessoryCategory category, DeviceVendor vendor, std::int64_t productID = 17) {
    BluetoothClassicDevice device;
    device.id = "classic-1";
    device.name = "Kim's Device";
    device.address = WexFoundation::WCBluetoothAddress(addressBytes);
    device.vendor = std::move(vendor);
    device.productID = productID;
    device.category = category;
    device.isPaired = true;
    device.isConnected = true;
    return device;
}

// The host ID callback ignores the address and returns host-7, so a test can see whether the
// conversion put it into the record.
ClassicDeviceConversion conversion(bool inference = true) {
    return ClassicDeviceConversion({.knowledge = knowledge(),
                                    .headsetKindInference = inference,
                                    .hostSpecificID = [](const WexBase::Data&) { return std::optional<std::string>("host-7"); }});
}

const auto dovezUSB = vendor(0x05AC, VendorType::USB, "Dovez");
const auto dovezBluetooth = vendor(0x004C, VendorType::Bluetooth, "Dovez");

} // namespace

TEST(ClassicDeviceConversion, DecidesTheKindAndModelCodes) {
    struct Case {
        std::string label;
        BluetoothClassicDevice device;
        bool inference;
        std::optional<DeviceKind> kind;
        // Vendor 4660 with product 17 gives Vendor4660-Device1,17 as a headset and
        // Vendor4660-PeripheralDevice1,17 as an accessory. A Dovez device gets no vendor prefix,
        // so product 615 is just Device1,615.
        std::string modelCode;
    };
    auto powerSourceBacked = classic(ClassicAccessoryCategory::unknown, vendor(4660, VendorType::unknown));
    powerSourceBacked.isAccessoryPowerSourceBacked = true;
    // The two dovezUSB rows with product 0x200E differ only in the inference option: with it on,
    // the catalogue makes the unknown category a headset; with it off there is no kind, yet the
    // model code stays the same. The 615 row also has inference off and is still an accessory, so
    // the accessory lookup does not hang on that option.
    const std::vector<Case> cases{
        {"third-party headset", classic(ClassicAccessoryCategory::headset, vendor(4660, VendorType::Bluetooth)), true,
         DeviceKind::headset, "Vendor4660-Device1,17"},
        {"headphone", classic(ClassicAccessoryCategory::headphone, vendor(4660, VendorType::USB)), true, DeviceKind::headset,
         "Vendor4660-Device1,17"},
        {"third-party mouse", classic(ClassicAccessoryCategory::mouse, vendor(4660, VendorType::Bluetooth)), true,
         DeviceKind::accessory, "Vendor4660-PeripheralDevice1,17"},
        {"catalogue headset", classic(ClassicAccessoryCategory::unknown, dovezUSB, 0x200E), true, DeviceKind::headset,
         "Device1,8206"},
        {"inference off", classic(ClassicAccessoryCategory::unknown, dovezUSB, 0x200E), false, std::nullopt, "Device1,8206"},
        {"0x004C of unknown source", classic(ClassicAccessoryCategory::unknown, vendor(0x004C, VendorType::unknown), 0x200E),
         true, std::nullopt, "Vendor76-Device1,8206"},
        {"accessory catalogue", classic(ClassicAccessoryCategory::unknown, dovezBluetooth, 615), false, DeviceKind::accessory,
         "Device1,615"},
        {"power-source backed", powerSourceBacked, true, DeviceKind::accessory, "Vendor4660-PeripheralDevice1,17"},
        {"speaker", classic(ClassicAccessoryCategory::speaker, vendor(4660, VendorType::Bluetooth)), true, std::nullopt,
         "Vendor4660-Device1,17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto subject = conversion(c.inference);
        EXPECT_EQ(subject.inferredDeviceKind(c.device), c.kind);
        EXPECT_EQ(subject.modelCode(c.device), c.modelCode);
        EXPECT_EQ(WexCore::headsetModelCode(c.device).starts_with("Vendor"), !c.device.vendor.isDovez());
    }
    // Picks the mouse row by index, so that row must stay third. This function gives the headset
    // form even for a mouse, where modelCode() gave the PeripheralDevice form.
    EXPECT_EQ(WexCore::thirdPartyHeadsetModelCode(cases[2].device), "Vendor4660-Device1,17");
}

TEST(ClassicDeviceConversion, HeadsetRecordsFallBackToTheVendorAndGenericName) {
    const auto subject = conversion();
    auto device = classic(ClassicAccessoryCategory::headset, vendor(4660, VendorType::Bluetooth));
    device.batteryLevelCase = 0.5;
    const auto record = subject.makeDevice(device, false);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->kind, DeviceKind::headset);
    EXPECT_EQ(record->brand, "Acme");
    EXPECT_EQ(record->marketingName, "Acme Headset");
    EXPECT_EQ(record->name, "Kim's Device");
    EXPECT_EQ(record->address, addressBytes);
    EXPECT_EQ(record->productId, 17);
    EXPECT_FALSE(record->needsSetup);
    EXPECT_FALSE(record->isBLEDevice);
    // The callback could supply host-7, but a headset record leaves it out; accessory records
    // carry it.
    EXPECT_FALSE(record->hostSpecificID);
    ASSERT_EQ(record->batteries.size(), 1u);
    EXPECT_EQ(record->batteries[0].position(), Battery::Position::chargingCase);
    EXPECT_EQ(record->chargingCase->ledColor(), ChargingCase::LEDColor::orange);
    EXPECT_EQ(record->audioState, WexFoundation::Device::AudioState::idle);
    // Losing the pairing overrides the case level of 0.5: the light turns white and blinking, and
    // the record asks for setup.
    device.isPaired = false;
    const auto unpaired = subject.makeDevice(device, false);
    EXPECT_EQ(unpaired->chargingCase, ChargingCase(0, ChargingCase::LEDColor::white, ChargingCase::LEDStatus::blinking, false));
    EXPECT_TRUE(unpaired->needsSetup);

    // A catalogue headset: its brand, name and colour override; batteries case, left, right, main.
    auto pro = classic(ClassicAccessoryCategory::unknown, dovezUSB, 0x200E);
    pro.colorCode = 3;
    // The levels are set in another order than the expected list, so the comparison below shows
    // that the conversion itself puts left before right.
    pro.batteryLevelRight = 0.7;
    pro.batteryLevelLeft = 0.6;
    pro.batteryStateLeft = BluetoothClassicDevice::BatteryState::charging;
    pro.batteryLevelMain = 0.4;
    pro.headsetState.streamState = WexClassic::BluetoothClassicHeadsetState::StreamState::streaming;
    const auto proRecord = subject.makeDevice(pro, false);
    ASSERT_TRUE(proRecord);
    EXPECT_EQ(proRecord->marketingName, "ZorPods Pro");
    EXPECT_EQ(proRecord->brand, "Dovez");
    EXPECT_EQ(proRecord->colorCode, 7);
    EXPECT_EQ(proRecord->batteries, (std::vector<Battery>{Battery(Battery::Position::leftBud, 0.6, true),
                                                          Battery(Battery::Position::rightBud, 0.7, false),
                                                          Battery(Battery::Position::main, 0.4, false)}));
    // The catalogue says this product has a case, but no case level was reported, so the record
    // gets none.
    EXPECT_FALSE(proRecord->chargingCase);
    EXPECT_EQ(proRecord->audioState, WexFoundation::Device::AudioState::listening);

    // Inference off: no kind, so no record, or an accessory when unsupported devices are allowed.
    const auto off = conversion(false);
    EXPECT_FALSE(off.makeDevice(pro, false));
    EXPECT_EQ(off.makeDevice(pro, true)->kind, DeviceKind::accessory);
    // A catalogue entry without a case gives none, whatever the case level.
    auto caseless = classic(ClassicAccessoryCategory::headphone, dovezBluetooth, 0x2011);
    caseless.batteryLevelCase = 0.8;
    EXPECT_FALSE(subject.makeDevice(caseless, false)->chargingCase);
    // The entry's own brand wins over the vendor's, Dovez; the ZorPods Pro entry sets no brand and
    // so gave Dovez above.
    EXPECT_EQ(subject.makeDevice(caseless, false)->brand, "Beats");
}

TEST(ClassicDeviceConversion, ChargingCaseColourAndHeadsetStatus) {
    struct Case {
        double caseLevel, left, right;
        bool caseCharging;
        ChargingCase::LEDColor color;
    };
    using C = ChargingCase::LEDColor;
    // While charging, a case at 0.95 is still orange and at 1.0 green; off charge, 0.95 is already
    // green and 0.85 orange. A left bud at 0.15 turns a full case orange, but one at 0.0 does not.
    // At a case level of 1.5 the buds decide: 0.9 and 0.1 give green, 0.5 and 0.5 orange.
    const Case cases[] = {
        {1.0, 0.8, 0.8, true, C::green},  {0.95, 0.8, 0.8, true, C::orange}, {0.95, 0.8, 0.8, false, C::green},
        {1.0, 0.15, 0.8, false, C::orange}, {1.0, 0.0, 0.8, false, C::green}, {0.85, 0.8, 0.8, false, C::orange},
        {1.5, 0.9, 0.1, false, C::green},  {1.5, 0.5, 0.5, false, C::orange},
    };
    const auto subject = conversion();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caseLevel << " " << c.left << " " << c.right << " " << c.caseCharging);
        auto device = classic(ClassicAccessoryCategory::headset, dovezBluetooth, 0x200E);
        device.batteryLevelCase = c.caseLevel;
        device.batteryLevelLeft = c.left;
        device.batteryLevelRight = c.right;
        if (c.caseCharging) device.batteryStateCase = BluetoothClassicDevice::BatteryState::charging;
        EXPECT_EQ(subject.makeDevice(device, false)->chargingCase,
                  ChargingCase(0, c.color, ChargingCase::LEDStatus::on, false));
    }

    auto device = classic(ClassicAccessoryCategory::headset, vendor(4660, VendorType::Bluetooth));
    // Only the right bud has a level, so it takes the primary role here and the left one is the
    // secondary.
    device.batteryLevelRight = 0.5;
    device.headsetState.inEarState = {BudState::left, BudState::right};
    device.headsetState.inCaseState = {BudState::right};
    device.headsetState.isBudStateReliable = false;
    EXPECT_EQ(subject.makeDevice(device, false)->status, HeadsetStatus::primary);
    device.headsetState.isBudStateReliable = true;
    // The right bud is in both sets and the case wins, so the primary gets no in-ear flag. The
    // left bud is reported in the ear even though it has no level.
    EXPECT_EQ(subject.makeDevice(device, false)->status,
              HeadsetStatus::primary | HeadsetStatus::primaryInCase | HeadsetStatus::secondaryInEar);
    EXPECT_EQ(subject.makeDevice(device, false)->inCaseState(), std::set<BudState>{BudState::right});
    // A level of 0 counts as no right bud, and with unreliable bud states the ear and case sets
    // add nothing either.
    device.batteryLevelRight = 0;
    device.headsetState.isBudStateReliable = false;
    EXPECT_EQ(subject.makeDevice(device, false)->status, HeadsetStatus{});
}

TEST(ClassicDeviceConversion, AccessoryNamesAndBatteries) {
    const auto subject = conversion();
    struct Case {
        std::string label;
        ClassicAccessoryCategory category;
        DeviceVendor vendor;
        std::optional<std::string> productName;
        std::int64_t productID;
        std::string marketingName;
    };
    // Whitespace around a product name is trimmed, and a blank one counts as none. A name that
    // merely spells the device's own address is dropped too, with colons or dashes, in lower or
    // upper case. Product 1 is in no catalogue entry, which leaves the generic name made from
    // category and vendor.
    const std::vector<Case> cases{
        {"product name", ClassicAccessoryCategory::keyboard, dovezBluetooth, "  Keys Pro \n", 1, "Keys Pro"},
        {"blank name", ClassicAccessoryCategory::keyboard, dovezBluetooth, " \t ", 1, "Magic Keyboard"},
        {"colon address", ClassicAccessoryCategory::trackpad, dovezUSB, "a0:b1:c2:d3:e4:f5", 1, "Magic Trackpad"},
        {"dash address", ClassicAccessoryCategory::mouse, dovezUSB, "A0-B1-C2-D3-E4-F5", 1, "Magic Mouse"},
        {"catalogue", ClassicAccessoryCategory::gameController, dovezBluetooth, std::nullopt, 615, "Magic Thing"},
        {"Dovez controller", ClassicAccessoryCategory::gameController, dovezBluetooth, std::nullopt, 1, "Dovez Game Controller"},
        {"third-party mouse", ClassicAccessoryCategory::mouse, vendor(4660, VendorType::Bluetooth), std::nullopt, 1, "Acme Mouse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto device = classic(c.category, c.vendor, c.productID);
        device.productName = c.productName;
        const auto record = subject.makeDevice(device, false);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->kind, DeviceKind::accessory);
        EXPECT_EQ(record->marketingName, c.marketingName);
        EXPECT_EQ(record->name, "Kim's Device");
        EXPECT_EQ(record->hostSpecificID, "host-7");
        EXPECT_FALSE(record->status);
    }

    auto device = classic(ClassicAccessoryCategory::mouse, vendor(4660, VendorType::Bluetooth));
    device.name = "A0:B1:C2:D3:E4:F5";
    EXPECT_EQ(subject.makeDevice(device, false)->name, "Acme Mouse");
    EXPECT_TRUE(subject.makeDevice(device, false)->batteries.empty());
    // Over USB, the same device without a level gets a placeholder instead of an empty list. Its
    // unsupportedTransport mark tells the level 0 from a measured empty battery.
    device.transport = ClassicAccessoryTransport::usb;
    EXPECT_EQ(subject.makeDevice(device, false)->batteries,
              (std::vector<Battery>{Battery(Battery::Position::main, 0, Battery::ChargeState::powerAdapter, std::nullopt,
                                            std::nullopt, std::nullopt, Battery::UnreliableState::unsupportedTransport)}));
    // A reported level replaces the placeholder and its mark, while the USB transport still gives
    // powerAdapter as the charge state.
    device.batteryLevelMain = 0.3;
    EXPECT_EQ(subject.makeDevice(device, false)->batteries[0],
              Battery(Battery::Position::main, 0.3, Battery::ChargeState::powerAdapter));
    // A reported charging state takes precedence over the one derived from the transport.
    device.batteryStateMain = BluetoothClassicDevice::BatteryState::charging;
    EXPECT_EQ(subject.makeDevice(device, false)->batteries[0],
              Battery(Battery::Position::main, 0.3, Battery::ChargeState::charging));
}
