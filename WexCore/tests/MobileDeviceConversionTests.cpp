#include "WexCore/Feeds/MobileDeviceConversion.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace WexCore {
namespace {

using WexFoundation::Battery;
using WexFoundation::Device;
using WexFoundation::MobileDeviceClass;
using WexIMDClient::MobileDevice;

constexpr const char* kUDID = "00008030-001A2B3C4D5E6F70";

MobileDevice phone() {
    auto device = WexIMDClient::Testing::sampleDevice(kUDID);
    device.colorCode = MobileDevice::ColorCode::intForm(7);
    device.lastUpdatedAt = WexBase::Date{7.1e8};
    return device;
}

// What the phone above converts to, written out field by field.
Device phoneRecord() {
    return Device{.source = WexFoundation::DeviceSource::local(),
                  .kind = WexFoundation::DeviceKind::mobile,
                  .id = kUDID,
                  .brand = "Dovez",
                  .marketingName = MobileDeviceClass::iPhone().marketingName(),
                  .updatedAt = {WexBase::Date{7.1e8}},
                  .name = "Phone",
                  .model = "D22AP",
                  .colorCode = 7,
                  .isPaired = true,
                  .address = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF6},
                  .isConnectedToHost = true,
                  .mobileDeviceClass = MobileDeviceClass::iPhone()};
}

MobileDevice::Battery reading(double level, bool charging, bool pluggedIn,
                              std::optional<WexBase::Date> staleSince = std::nullopt) {
    return {.level = level, .charging = charging, .pluggedIn = pluggedIn, .staleSince = staleSince};
}

TEST(MobileDeviceConversion, EachRecordBecomesTheDeviceItDescribes) {
    const WexBase::Data parentLSB{0x44, 0x55, 0x66};
    const struct {
        const char* name;
        std::function<void(MobileDevice&)> given;
        std::function<void(Device&)> expected;
    } cases[] = {
        {"as read", [](MobileDevice&) {}, [](Device&) {}},
        {"hex colour code", [](MobileDevice& d) { d.colorCode = MobileDevice::ColorCode::hexForm("#e3e4e5"); },
         [](Device& d) { d.colorCode = 0; }},
        {"charging and plugged in", [](MobileDevice& d) { d.battery = reading(0.4, true, true); },
         [](Device& d) { d.batteries = {Battery(Battery::Position::main, 0.4, Battery::ChargeState::charging)}; }},
        {"plugged in, not charging", [](MobileDevice& d) { d.battery = reading(1.0, false, true); },
         [](Device& d) { d.batteries = {Battery(Battery::Position::main, 1.0, Battery::ChargeState::powerAdapter)}; }},
        {"stale", [](MobileDevice& d) { d.battery = reading(0.3, false, false, WexBase::Date{7.0e8}); },
         [](Device& d) {
             d.batteries = {Battery(Battery::Position::main, 0.3, Battery::ChargeState::discharging, std::nullopt,
                                    std::nullopt, std::nullopt, Battery::UnreliableState::stale)};
         }},
        {"disconnected", [](MobileDevice& d) { d.isConnected = false; }, [](Device& d) { d.isConnectedToHost = false; }},
        {"no valid address", [](MobileDevice& d) { d.address = "a0:b1:c2:d3:e4"; },
         [](Device& d) { d.address = WexBase::Data(6, 0xFF); }},
        {"dash-separated address", [](MobileDevice& d) { d.address = "A0-B1-C2-D3-E4-F6"; }, [](Device&) {}},
        {"a Watch whose parent's address is known",
         [](MobileDevice& d) {
             d.deviceClass = MobileDeviceClass::Watch();
             d.companionParentAddress = "11:22:33:44:55:66";
         },
         [&](Device& d) {
             d.marketingName = MobileDeviceClass::Watch().marketingName();
             d.mobileDeviceClass = MobileDeviceClass::Watch();
             d.lastHostAddressLSB = parentLSB;
         }},
        {"a Watch with an invalid parent address",
         [](MobileDevice& d) {
             d.deviceClass = MobileDeviceClass::Watch();
             d.companionParentAddress = "11:22:33";
         },
         [](Device& d) {
             d.marketingName = MobileDeviceClass::Watch().marketingName();
             d.mobileDeviceClass = MobileDeviceClass::Watch();
         }},
        {"an iPhone with a parent address", [](MobileDevice& d) { d.companionParentAddress = "11:22:33:44:55:66"; },
         [](Device&) {}},
        {"an iPhone read through the companion connection",
         [](MobileDevice& d) {
             d.connectionType = MobileDevice::ConnectionType::companion;
             d.companionParentAddress = "11:22:33:44:55:66";
         },
         [&](Device& d) { d.lastHostAddressLSB = parentLSB; }},
    };
    for (const auto& c : cases) {
        auto given = phone();
        c.given(given);
        auto expected = phoneRecord();
        c.expected(expected);
        const auto device = deviceFromMobileDevice(given);
        EXPECT_EQ(device, expected) << c.name;
        // Left out of equality: compared on its own.
        EXPECT_EQ(device.updatedAt.wrappedValue, WexBase::Date{7.1e8}) << c.name;
    }
    EXPECT_EQ(batteryFromMobileDeviceBattery(std::nullopt), std::nullopt);
}

TEST(MobileDeviceConversion, OnlyValidAddressesParse) {
    auto device = phone();
    EXPECT_EQ(parsedAddress(device), WexFoundation::WCBluetoothAddress("a0:b1:c2:d3:e4:f6"));
    EXPECT_EQ(parsedCompanionParentAddress(device), std::nullopt);
    for (const auto* text : {"", "a0:b1:c2:d3:e4", "a0:b1:c2:d3:e4:zz", "a0:b1-c2:d3:e4:f6x"}) {
        device.address = text;
        device.companionParentAddress = text;
        EXPECT_EQ(parsedAddress(device), std::nullopt) << text;
        EXPECT_EQ(parsedCompanionParentAddress(device), std::nullopt) << text;
    }
    device.companionParentAddress = "11-22-33-44-55-66";
    EXPECT_EQ(parsedCompanionParentAddress(device), WexFoundation::WCBluetoothAddress("11:22:33:44:55:66"));
}

} // namespace
} // namespace WexCore
