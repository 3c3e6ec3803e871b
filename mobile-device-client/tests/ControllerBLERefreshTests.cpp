#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"
#include "mobile-device-client/tests/ControllerRefreshFixture.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient::Testing {
namespace {

using Type = MobileDevice::ConnectionType;

const WexBase::UUID kPeripheral = *WexBase::UUID::fromString("6F1D4C2A-9B3E-4E7A-8C11-2D5F0A9B7E34");

MobileDeviceBLEData reading(std::optional<std::int64_t> level, bool charging = false) {
    MobileDeviceBLEData data;
    data.peripheral = kPeripheral;
    data.batteryLevel = level;
    data.batteryCharging = charging;
    return data;
}

TEST(MobileDeviceBLEUpdateTest, AReadingReplacesTheBatteryWhole) {
    const struct {
        std::int64_t level;
        bool charging;
        double expectedLevel;
        bool fullyCharged;
    } cases[] = {{100, false, 1.0, true}, {99, true, 0.99, false}, {0, false, 0.0, false}};
    for (const auto& c : cases) {
        auto device = sampleDevice("00008030-001A2B3C4D5E6F70");
        device.battery = MobileDevice::Battery{.level = 0.5, .reportedCharging = true, .staleSince = WexBase::Date{1}};
        device.update(reading(c.level, c.charging), WexBase::Date{9.0e8});
        ASSERT_TRUE(device.battery) << c.level;
        EXPECT_EQ(*device.battery, (MobileDevice::Battery{.level = c.expectedLevel,
                                                          .charging = c.charging,
                                                          .pluggedIn = c.charging,
                                                          .fullyCharged = c.fullyCharged}))
            << c.level;
        EXPECT_EQ(device.bluetoothPeripheralIdentifier, kPeripheral);
        EXPECT_EQ(device.lastUpdatedAt, WexBase::Date{9.0e8});
    }
    auto device = sampleDevice("00008030-001A2B3C4D5E6F70");
    const auto before = device;
    EXPECT_THROW(device.update(reading(std::nullopt), WexBase::Date{9.0e8}), std::exception);
    EXPECT_EQ(device, before);
}

class ControllerBLERefreshTest : public ControllerRefreshTest {
protected:
    MobileDevice phone(Type type, bool connected) {
        auto device = sampleDevice(kRefreshPhoneUDID);
        device.connectionType = type;
        device.isConnected = connected;
        if (!connected) device.disconnectedAt = WexBase::Date{kRefreshStart - 100};
        return device;
    }
    std::string errorOf(const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
};

TEST_F(ControllerBLERefreshTest, AReadingConnectsTheDeviceOverLEOrMarksAnLEDeviceDisconnected) {
    const WexBase::Date readAt{kRefreshStart + 50};
    const struct {
        const char* name;
        MobileDevice known;
        std::optional<std::int64_t> level;
        // What the record must look like afterwards.
        Type type;
        bool connected;
        WexBase::Date connectedAt;
        std::optional<WexBase::Date> disconnectedAt;
        std::optional<double> batteryLevel;
        bool batteryRegistered;
    } cases[] = {
        {"disconnected USB device", phone(Type::USB, false), 80, Type::bluetoothLE, true, readAt,
         WexBase::Date{kRefreshStart - 100}, 0.8, true},
        {"connected LE device keeps connectedAt", phone(Type::bluetoothLE, true), 55, Type::bluetoothLE, true,
         WexBase::Date{7.0e8}, std::nullopt, 0.55, true},
        {"level 0 is stored, not registered", phone(Type::bluetoothLE, true), 0, Type::bluetoothLE, true,
         WexBase::Date{7.0e8}, std::nullopt, 0.0, false},
        {"no level on an LE device", phone(Type::bluetoothLE, true), std::nullopt, Type::bluetoothLE, false,
         WexBase::Date{7.0e8}, readAt, std::nullopt, false},
        {"no level on a USB device", phone(Type::USB, true), std::nullopt, Type::USB, true, WexBase::Date{7.0e8},
         std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        wall = kRefreshStart;
        state->setLastBatteryRefreshDateByUDID({});
        insert(c.known);
        ble->respond = [&](const ScriptedBLEController::Fetch&) { return reading(c.level); };
        advanceWall(50);
        const auto error = errorOf([&] { controller->requestBLERefresh(kRefreshPhoneUDID); });
        EXPECT_EQ(error, c.level ? "" : "BLE data has no battery level") << c.name;

        const auto after = devices().at(kRefreshPhoneUDID);
        EXPECT_EQ(after.connectionType, c.type) << c.name;
        EXPECT_EQ(after.isConnected, c.connected) << c.name;
        EXPECT_EQ(after.connectedAt, c.connectedAt) << c.name;
        EXPECT_EQ(after.disconnectedAt, c.disconnectedAt) << c.name;
        EXPECT_EQ(after.battery ? std::optional(after.battery->level.value()) : std::nullopt, c.batteryLevel)
            << c.name;
        EXPECT_EQ(batteryDate(kRefreshPhoneUDID).has_value(), c.batteryRegistered) << c.name;
    }
    // Each read asks for the stored address.
    const auto fetches = ble->fetches();
    ASSERT_EQ(fetches.size(), 5u);
    EXPECT_EQ(fetches[0].address, "a0:b1:c2:d3:e4:f6");
    EXPECT_EQ(fetches[0].peripheralIdentifier, std::nullopt);
    EXPECT_EQ(log.count("Not registering successful battery refresh for 001A2B3C4D5E6F70"), 1u);
    EXPECT_EQ(log.count("BLE refresh failed for 001A2B3C4D5E6F70: "), 2u);
    EXPECT_EQ(log.count("BLE refresh succeeded for 001A2B3C4D5E6F70"), 3u);
}

TEST_F(ControllerBLERefreshTest, ARecordMissingOrWithoutAValidAddressIsNeverRead) {
    auto blueprint = sampleDevice(kRefreshPadUDID, "Pad");
    blueprint.address = "not-an-address";
    EXPECT_EQ(errorOf([&] { controller->refreshBLE(kRefreshPadUDID, blueprint); }),
              "Device not found via IMD and device Bluetooth address is not valid (not-an-address)");
    EXPECT_EQ(errorOf([&] { controller->refreshBLE(kRefreshPadUDID, std::nullopt); }),
              "Device not found via IMD and device blueprint unavailable for BLE refresh.");
    EXPECT_TRUE(ble->fetches().empty());
    EXPECT_TRUE(devices().empty());
}

// A USB read that lands while the LE read runs keeps its fields and its
// connection; the LE reading adds only its battery and peripheral.
TEST_F(ControllerBLERefreshTest, AUSBReadDuringTheLEReadIsKept) {
    insert(phone(Type::bluetoothLE, false));
    auto usb = phone(Type::USB, true);
    usb.name = "Read over USB";
    usb.connectedAt = WexBase::Date{kRefreshStart + 10};
    ble->respond = [&](const ScriptedBLEController::Fetch&) {
        insert(usb);
        return reading(42, true);
    };
    const auto result = controller->refreshBLE(kRefreshPhoneUDID, std::nullopt);
    const auto after = devices().at(kRefreshPhoneUDID);
    EXPECT_EQ(result, after);
    EXPECT_EQ(after.name, "Read over USB");
    EXPECT_EQ(after.connectionType, Type::USB);
    EXPECT_EQ(after.connectedAt, WexBase::Date{kRefreshStart + 10});
    EXPECT_DOUBLE_EQ(after.battery->level.value(), 0.42);
    EXPECT_EQ(after.bluetoothPeripheralIdentifier, kPeripheral);
}

TEST_F(ControllerBLERefreshTest, AnInactiveControllerReadsNothing) {
    insert(phone(Type::bluetoothLE, true));
    mainQueue.sync([&] { controller->invalidate(); });
    EXPECT_THROW(controller->refreshBLE(kRefreshPhoneUDID, std::nullopt), WexFoundation::CancellationError);
    EXPECT_TRUE(log.contains("Ignoring refreshBLE on invalidated controller."));
    EXPECT_TRUE(ble->fetches().empty());
}

} // namespace
} // namespace WexIMDClient::Testing
