// Reading a paired device's record from a device-information response.

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using Type = MobileDevice::ConnectionType;

const WexBase::Date kUpdatedAt{700000000};

MobileDevice readPaired(const ReplyDictionary& info, Type type = Type::USB) {
    return MobileDevice::fromDeviceInfo("00008030-001A2B3C4D5E6F70", type, info, kUpdatedAt);
}

ReplyDictionary without(ReplyDictionary info, std::initializer_list<const char*> keys) {
    for (const char* key : keys) info.remove(key);
    return info;
}

ReplyDictionary with(ReplyDictionary info, const char* key, Value value) {
    info.set(key, std::move(value));
    return info;
}

TEST(PairedDeviceReading, ReadsEveryValueOfAPairedPhone) {
    const auto before = WexBase::Date::now();
    const auto device = readPaired(pairedPhoneInfo());
    EXPECT_EQ(device.id, "00008030-001A2B3C4D5E6F70");
    EXPECT_EQ(device.name, "Test iPhone");
    EXPECT_EQ(device.address, "a0:b1:c2:d3:e4:f6");
    EXPECT_EQ(device.wifiAddress, "a0:b1:c2:d3:e4:f5");
    EXPECT_EQ(device.deviceClass.rawValue(), "iPhone");
    EXPECT_EQ(device.productType, "iPhone10,3");
    EXPECT_EQ(device.modelCode, "D22AP");
    EXPECT_EQ(device.platform, "t8015");
    EXPECT_EQ(device.serialNumber, "F00FAKESERIAL");
    EXPECT_EQ(device.productVersion, "17.4");
    EXPECT_EQ(device.releaseType, "Beta");
    EXPECT_EQ(device.colorCode, MobileDevice::ColorCode::hexForm("1")); // digits as text stay text
    ASSERT_TRUE(device.battery);
    EXPECT_DOUBLE_EQ(device.battery->level.value(), 0.87);
    EXPECT_TRUE(device.wirelessConnectionEnabled);
    EXPECT_EQ(device.wirelessBuddyID, "BUDDY-1");
    EXPECT_EQ(device.pairingState, MobileDevice::PairingState::paired);
    EXPECT_EQ(device.lastUpdatedAt, kUpdatedAt);
    EXPECT_GE(device.connectedAt.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_TRUE(device.isConnected);
    EXPECT_FALSE(device.companionParentUDID);
}

TEST(PairedDeviceReading, FailuresNameTheFirstBadValueInReadingOrder) {
    const auto info = pairedPhoneInfo();
    const struct {
        const char* name;
        ReplyDictionary reply;
        Type type;
        std::string error;
    } cases[] = {
        {"unpaired", with(info, "PairingState", 5), Type::USB,
         "MobileDevice can only be initialized from paired device data, but device pairing state is \"unpaired\"."},
        {"above the states", with(info, "PairingState", 9), Type::USB,
         "MobileDevice can only be initialized from paired device data, but device pairing state is \"invalid\"."},
        {"waiting", with(without(info, {"DeviceName"}), "PairingState", 1), Type::USB,
         "MobileDevice can only be initialized from paired device data, but device pairing state is "
         "\"waitingForResponse\"."},
        {"no state", without(info, {"PairingState"}), Type::USB, missing("PairingState")},
        {"state as text", with(info, "PairingState", "4"), Type::USB, invalid("PairingState", "UInt64")},
        {"name before serial", without(info, {"DeviceName", "SerialNumber"}), Type::USB, missing("DeviceName")},
        {"Wi-Fi address of another kind", with(info, "WiFiAddress", 5), Type::USB,
         invalid("WiFiAddress", "Optional<String>")},
        {"battery without capacity", with(info, "Battery", Value(ReplyDictionary{{"BatteryIsCharging", true}})),
         Type::USB, missing("BatteryCurrentCapacity")},
        {"no Wi-Fi switch over USB", without(info, {"EnableWifiConnections"}), Type::USB,
         missing("EnableWifiConnections")},
        {"no Wi-Fi switch over the network", without(info, {"EnableWifiConnections"}), Type::network,
         missing("EnableWifiConnections")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(thrownText([&] { readPaired(c.reply, c.type); }), c.error) << c.name;
    }
}

// The server reports a Wi-Fi address it could not read as a warning and
// leaves the key out; the device is still read.
TEST(PairedDeviceReading, MissingWiFiAddressReadsAsAbsent) {
    const auto device = readPaired(without(pairedPhoneInfo(), {"WiFiAddress"}));
    EXPECT_FALSE(device.wifiAddress);
    EXPECT_EQ(device.name, "Test iPhone");
}

TEST(PairedDeviceReading, OptionalValuesNeverFailTheReading) {
    const auto info = pairedPhoneInfo();
    EXPECT_FALSE(readPaired(without(info, {"ProductVersion"})).productVersion);
    EXPECT_FALSE(readPaired(with(info, "HardwarePlatform", 8015)).platform);
    EXPECT_FALSE(readPaired(without(info, {"WirelessBuddyID"})).wirelessBuddyID);
    EXPECT_FALSE(readPaired(with(info, "Battery", "unavailable")).battery);
    EXPECT_EQ(readPaired(without(info, {"DeviceColor"})).colorCode, MobileDevice::ColorCode::intForm(0));
    EXPECT_EQ(readPaired(with(info, "EnableWifiConnections", 0)).wirelessConnectionEnabled, false);
}

TEST(PairedDeviceReading, WirelessSettingsFollowTheConnectionType) {
    const auto info = without(pairedPhoneInfo(), {"EnableWifiConnections"});
    const auto companion = readPaired(info, Type::companion);
    EXPECT_TRUE(companion.wirelessConnectionEnabled);
    EXPECT_FALSE(companion.wirelessBuddyID);
    const auto viaLE = readPaired(info, Type::bluetoothLE);
    EXPECT_FALSE(viaLE.wirelessConnectionEnabled);
    EXPECT_FALSE(viaLE.wirelessBuddyID);
}

TEST(PairedDeviceReading, CompanionIdentifiersOnlyForClassesWithCompanions) {
    const Value watches(Value::Array{Value("W-2"), Value("W-1")});
    const auto phone = with(pairedPhoneInfo(), "CompanionDeviceIdentifiers", watches);
    EXPECT_EQ(readPaired(phone).companionDeviceIdentifiers, (std::vector<std::string>{"W-2", "W-1"}));
    EXPECT_TRUE(readPaired(with(phone, "DeviceClass", "iPad")).companionDeviceIdentifiers.empty());
    EXPECT_TRUE(readPaired(pairedPhoneInfo()).companionDeviceIdentifiers.empty());
    EXPECT_TRUE(readPaired(with(phone, "CompanionDeviceIdentifiers", Value(Value::Array{Value(1)})))
                    .companionDeviceIdentifiers.empty());
}

} // namespace
} // namespace WexIMDClient
