#include "WexClassic/Device/BluetoothClassicDevice.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexClassic/Vendors/VendorDatabase.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace WexClassic;
using WexFoundation::BudState;
using WexFoundation::ClassicAccessoryCategory;
using WexFoundation::ClassicAccessoryCategoryOrigin;
using WexFoundation::ClassicAccessoryTransport;
using WexFoundation::ListeningMode;
using WexFoundation::VendorType;

namespace {

const WexBase::Data kDeviceAddress{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

class ClassicDevice : public ::testing::Test {
protected:
    static VendorDatabase vendorsIn(const std::filesystem::path& path) {
        std::ofstream(path / "bt.json") << R"([{"code": 76, "name": "Bt Co"}])";
        std::ofstream(path / "usb.json") << R"([{"hexCode": "004C", "name": "Usb Co"}])";
        return VendorDatabase(path / "bt.json", path / "usb.json");
    }

    BluetoothClassicDevice device(BluetoothClassicDeviceData data) { return BluetoothClassicDevice::fromData(data, vendors); }

    static BluetoothClassicDeviceData data(BluetoothClassicDeviceData values = {}) {
        values.identifier = "ABCDEF01-2345-6789-ABCD-EF0123456789";
        values.address = kDeviceAddress;
        return values;
    }

    WexTesting::TemporaryFolder folder;
    VendorDatabase vendors = vendorsIn(folder.path());
};

} // namespace

TEST_F(ClassicDevice, IdentityVendorAndCategory) {
    const auto plain = device(data({.vendorID = 76, .vendorIDSource = 0, .category = "Headphone",
                                    .categoryOrigin = ClassicAccessoryCategoryOrigin::powerSource}));
    EXPECT_EQ(plain.name, "(No Name)");
    EXPECT_NE(plain.description().find("\"(No Name)\""), std::string::npos);
    EXPECT_EQ(plain.vendor, (WexFoundation::DeviceVendor{76, "Bt Co", "Bt Co", VendorType::Bluetooth}));
    EXPECT_TRUE(plain.isDovezDevice());
    EXPECT_EQ(plain.category, ClassicAccessoryCategory::headphone);
    EXPECT_EQ(plain.categoryOrigin, ClassicAccessoryCategoryOrigin::powerSource);
    EXPECT_EQ(plain.debugName(), "ABCDEF01");

    const auto usbVendor = device(data({.vendorID = 76, .vendorIDSource = 2}));
    EXPECT_EQ(usbVendor.vendor.companyName, "Usb Co");
    EXPECT_FALSE(usbVendor.isDovezDevice());

    const auto byName = device(data({.productName = "Magic KEYBOARD with Trackpad", .category = "Speaker"}));
    EXPECT_EQ(byName.category, ClassicAccessoryCategory::trackpad);
    EXPECT_EQ(byName.categoryOrigin, ClassicAccessoryCategoryOrigin::deviceMetadata);
    EXPECT_EQ(BluetoothClassicDevice::categoryFromProductName("mouse and keyboard"), ClassicAccessoryCategory::mouse);

    const auto strange = device(data({.category = "Toaster", .categoryOrigin = ClassicAccessoryCategoryOrigin::powerSource}));
    EXPECT_EQ(strange.category, ClassicAccessoryCategory::unknown);
    EXPECT_EQ(strange.categoryOrigin, std::nullopt);
}

TEST_F(ClassicDevice, TransportConnectionBatteriesAndOptionalFields) {
    const auto usb = device(data({.connectionState = 0, .transportType = "USB"}));
    EXPECT_TRUE(usb.isConnected);
    EXPECT_FALSE(usb.canDisconnect);
    EXPECT_EQ(usb.connectionDescription(), "(USB connected) ");

    const auto lowerCase = device(data({.connectionState = 0, .transportType = "usb"}));
    EXPECT_EQ(lowerCase.transport, ClassicAccessoryTransport::unknown);
    EXPECT_TRUE(lowerCase.canDisconnect);
    EXPECT_FALSE(lowerCase.isConnected);
    EXPECT_TRUE(device(data({.connectionState = 2, .transportType = "usb"})).isConnected);

    auto record = data({.isReportingBatteryPercent = true, .batteryLevelMain = 0.995, .batteryLevelLeft = 0.5,
                        .batteryLevelCase = 1.0, .batteryStateMain = 1, .batteryStateLeft = 2, .batteryStateRight = -1,
                        .clickHoldModeLeft = 6, .clickHoldModeRight = 6});
    record.isAccessoryPowerSourceBacked = false;
    const auto batteries = device(record);
    EXPECT_EQ(batteries.batteriesDescription(), "M: 99% L: 50% R: 0% C: 100%");
    EXPECT_EQ(batteries.batteryStateMain, BluetoothClassicDevice::BatteryState::charging);
    EXPECT_EQ(batteries.batteryStateLeft, BluetoothClassicDevice::BatteryState::notCharging);
    EXPECT_EQ(batteries.batteryStateRight, BluetoothClassicDevice::BatteryState::notCharging);
    EXPECT_TRUE(batteries.isClickAndHoldConfiguredAsVolumeControl);
    EXPECT_FALSE(device(data({.clickHoldModeLeft = 6, .clickHoldModeRight = 7})).isClickAndHoldConfiguredAsVolumeControl);
    EXPECT_EQ(batteries.isAccessoryPowerSourceBacked, std::nullopt);
    EXPECT_EQ(device(data()).batteriesDescription(), "—");

    const auto form = WexFoundation::Coding::toValue(batteries);
    EXPECT_FALSE(form.dictionaryValue()->contains("isAccessoryPowerSourceBacked"));
    EXPECT_TRUE(form.dictionaryValue()->contains("dovezFeatures"));
    EXPECT_EQ(WexFoundation::Coding::fromValue<BluetoothClassicDevice>(form), batteries);
    EXPECT_EQ(std::hash<BluetoothClassicDevice>{}(batteries),
              std::hash<BluetoothClassicDevice>{}(WexFoundation::Coding::fromValue<BluetoothClassicDevice>(form)));

    auto withoutState = *form.dictionaryValue();
    withoutState.remove("headsetState");
    EXPECT_THROW(WexFoundation::Coding::fromValue<BluetoothClassicDevice>(WexFoundation::Value(withoutState)),
                 WexFoundation::Coding::DecodingError);
    auto badState = *form.dictionaryValue();
    badState.set("batteryStateMain", 2);
    EXPECT_THROW(WexFoundation::Coding::fromValue<BluetoothClassicDevice>(WexFoundation::Value(badState)),
                 WexFoundation::Coding::DecodingError);
}

TEST_F(ClassicDevice, AddressAsName) {
    EXPECT_TRUE(device(data({.name = "aa:bb:cc:dd:ee:ff"})).hasBluetoothAddressAsName());
    EXPECT_TRUE(device(data({.name = "AA-BB-CC-DD-EE-FF"})).hasBluetoothAddressAsName());
    EXPECT_FALSE(device(data({.name = "aa:bb:cc:dd:ee:00"})).hasBluetoothAddressAsName());
    EXPECT_FALSE(device(data({.name = "Desk Speaker"})).hasBluetoothAddressAsName());
    const auto named = device(data({.name = "Desk Speaker"}));
    EXPECT_EQ(named.description().find("Desk"), std::string::npos);
}

TEST_F(ClassicDevice, HeadsetStateFromCodes) {
    struct Case {
        std::uint8_t primaryBud, primaryInEar, secondaryInEar;
        std::int64_t connectionState;
        std::vector<BudState> inEar, inCase;
        BudState primarySide;
        bool reliable;
    };
    const Case cases[] = {
        {0, 0, 0, 2, {BudState::left, BudState::right}, {}, BudState::right, false},
        {2, 0, 2, 2, {BudState::right}, {BudState::left}, BudState::right, true},
        {1, 0, 2, 2, {BudState::left}, {BudState::right}, BudState::left, true},
        {1, 3, 3, 2, {}, {}, BudState::left, false},
        {1, 3, 1, 2, {}, {}, BudState::left, true},
        {1, 2, 2, 2, {}, {BudState::left, BudState::right}, BudState::left, true},
        {1, 0, 0, 1, {BudState::left, BudState::right}, {}, BudState::left, false},
    };
    for (const auto& c : cases) {
        const auto state = device(data({.connectionState = c.connectionState, .primaryInEarState = c.primaryInEar,
                                        .secondaryInEarState = c.secondaryInEar, .primaryBud = c.primaryBud}))
                               .headsetState;
        SCOPED_TRACE(::testing::Message() << int(c.primaryBud) << "/" << int(c.primaryInEar) << "/" << int(c.secondaryInEar));
        EXPECT_EQ(state.inEarState, c.inEar);
        EXPECT_EQ(state.inCaseState, c.inCase);
        EXPECT_EQ(state.primarySide, c.primarySide);
        EXPECT_EQ(state.isBudStateReliable, c.reliable);
    }

    const std::pair<std::uint8_t, ListeningMode> modes[] = {{0, ListeningMode::normal}, {1, ListeningMode::normal},
                                                           {2, ListeningMode::noiseCancellation},
                                                           {3, ListeningMode::transparency}, {4, ListeningMode::adaptive},
                                                           {7, ListeningMode::normal}};
    for (const auto& [code, mode] : modes) EXPECT_EQ(device(data({.listeningMode = code})).headsetState.listeningMode, mode);

    const auto state = device(data({.smartRoutingMode = 1, .streamingState = 2, .primaryInEarState = 1,
                                    .secondaryInEarState = 2, .primaryBud = 1}))
                           .headsetState;
    EXPECT_EQ(state.description(), "SR: On LM: Normal P: L S: Streaming iE: () iC: (R) ");
    EXPECT_EQ(device(data({.smartRoutingMode = 9})).headsetState.smartRoutingMode, BluetoothClassicSmartRoutingMode::unknown);
    EXPECT_EQ(device(data({.streamingState = 3})).headsetState.streamState, BluetoothClassicHeadsetState::StreamState::idle);
}

TEST_F(ClassicDevice, ListeningModeCycle) {
    const auto cycling = device(data({.listeningModeConfigs = 1 | 4 | 2}));
    EXPECT_EQ(cycling.listeningModeCycleSequence(),
              (std::vector{ListeningMode::noiseCancellation, ListeningMode::transparency, ListeningMode::normal}));
    EXPECT_EQ(cycling.nextListeningModeInCycle(ListeningMode::noiseCancellation), ListeningMode::transparency);
    EXPECT_EQ(cycling.nextListeningModeInCycle(ListeningMode::normal), ListeningMode::noiseCancellation);
    EXPECT_EQ(cycling.nextListeningModeInCycle(ListeningMode::adaptive), ListeningMode::noiseCancellation);
    EXPECT_EQ(device(data()).nextListeningModeInCycle(ListeningMode::transparency), ListeningMode::transparency);
    EXPECT_EQ(device(data({.listeningModeConfigs = 8})).nextListeningModeInCycle(ListeningMode::normal), ListeningMode::adaptive);
    EXPECT_EQ(device(data({.listeningModeConfigs = 0xFF})).listeningModeCycleSequence().size(), 4u);
}
