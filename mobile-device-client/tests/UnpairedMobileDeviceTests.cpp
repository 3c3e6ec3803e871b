// Devices attached but not paired: reading, keyed form and log text.

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/UnpairedMobileDevice.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using PairingState = MobileDevicePairingState;
namespace Coding = WexFoundation::Coding;

constexpr const char* kUDID = "00008030-001A2B3C4D5E6F70";

ReplyDictionary unpairedInfo(Value state) {
    return ReplyDictionary{{"PairingState", std::move(state)},
                           {"DeviceName", "New iPhone"},
                           {"WiFiAddress", "a0:b1:c2:d3:e4:f5"},
                           {"DeviceClass", "iPhone"},
                           {"ProductType", "iPhone15,2"},
                           {"HardwareModel", "D73AP"},
                           {"ProductVersion", "17.4"}};
}

UnpairedMobileDevice readUnpaired(const ReplyDictionary& info) {
    return UnpairedMobileDevice::fromDeviceInfo(kUDID, MobileDeviceConnectionType::USB, info, WexBase::Date{7e8});
}

TEST(UnpairedMobileDevice, ReadsAnyPairingState) {
    const struct {
        Value stored;
        PairingState state;
    } cases[] = {{Value(4), PairingState::paired}, {Value(0), PairingState::invalid}, {Value(9), PairingState::invalid},
                 {Value(1), PairingState::waitingForResponse}};
    for (const auto& c : cases) EXPECT_EQ(readUnpaired(unpairedInfo(c.stored)).pairingState, c.state);
    EXPECT_EQ(thrownText([] { readUnpaired(unpairedInfo(Value("4"))); }), invalid("PairingState", "UInt64"));
}

TEST(UnpairedMobileDevice, RequiredKeysFailOptionalOnesDoNot) {
    for (const char* key : {"DeviceName", "DeviceClass", "ProductType", "HardwareModel"}) {
        auto info = unpairedInfo(Value(1));
        info.remove(key);
        EXPECT_EQ(thrownText([&] { readUnpaired(info); }), missing(key));
    }
    auto info = unpairedInfo(Value(1));
    info.remove("WiFiAddress"); // reported by the server as a warning of its own
    info.set("ProductName", 5);
    const auto device = readUnpaired(info);
    EXPECT_FALSE(device.wifiAddress);
    EXPECT_FALSE(device.productName);
    EXPECT_EQ(device.productVersion, "17.4");
    EXPECT_FALSE(device.buildVersion);
    EXPECT_EQ(device.colorCode, MobileDeviceColorCode::intForm(0));
    EXPECT_TRUE(device.warnings.empty());
    EXPECT_EQ(device.lastUpdatedAt, WexBase::Date{7e8});
    EXPECT_NE(device, readUnpaired(info)); // connectedAt is the moment of reading
}

TEST(UnpairedMobileDevice, KeyedFormLeavesOptionalTextsOutAndNeedsTheRest) {
    auto device = readUnpaired(unpairedInfo(Value(1)));
    device.wifiAddress.reset();
    device.productVersion.reset();
    device.connectedAt = WexBase::Date{699999999.5};
    const Value coded = Coding::toValue(device);
    for (const char* key : {"wifiAddress", "productName", "productVersion", "buildVersion", "releaseType"}) {
        EXPECT_FALSE(coded.dictionaryValue()->contains(key)) << key;
    }
    EXPECT_EQ(coded.dictionaryValue()->keys(),
              (std::vector<std::string>{"id", "connectionType", "name", "deviceClass", "productType", "modelCode",
                                        "colorCode", "isConnected", "connectedAt", "lastUpdatedAt", "warnings",
                                        "pairingState"}));
    EXPECT_EQ(Coding::fromPropertyList<UnpairedMobileDevice>(Coding::toPropertyList(device, WexBase::PropertyListFormat::binary)),
              device);
    for (const char* key : {"warnings", "isConnected"}) {
        auto broken = coded;
        broken.dictionaryValue()->remove(key);
        EXPECT_THROW(Coding::fromValue<UnpairedMobileDevice>(broken), Coding::DecodingError) << key;
    }
}

// Log texts name a device by the last 16 characters of its UDID only, also
// when the UDID has no dash (older devices' 40 hexadecimal digits).
TEST(UnpairedMobileDevice, DescriptionNamesTheDeviceByItsShortUDID) {
    const auto device = readUnpaired(unpairedInfo(Value(1)));
    EXPECT_EQ(device.description(), "\U0001F50C 001A2B3C4D5E6F70 -waitingForResponse- <iPhone D73AP>");
    EXPECT_EQ(device.shortID(), "001A2B3C4D5E6F70");
    const std::string dashless = "0123456789abcdef0123456789abcdef01234567";
    const auto older = UnpairedMobileDevice::fromDeviceInfo(dashless, MobileDeviceConnectionType::USB,
                                                            unpairedInfo(Value(1)), WexBase::Date{7e8});
    EXPECT_EQ(older.description().find(dashless), std::string::npos);
    EXPECT_NE(older.description().find("89abcdef01234567"), std::string::npos);
    EXPECT_EQ(older.description().find("New iPhone"), std::string::npos);
}

} // namespace
} // namespace WexIMDClient
