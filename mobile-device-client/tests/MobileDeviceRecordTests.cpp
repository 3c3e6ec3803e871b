// The mobile-device record: defaults, equality, its keyed form and the two
// reply readers it shares with the unpaired record (colour, warnings).

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using WexFoundation::MobileDeviceClass;
namespace Coding = WexFoundation::Coding;

MobileDevice minimalDevice() {
    return MobileDevice{.id = "00008030-001A2B3C4D5E6F70",
                        .name = "Phone",
                        .address = "a0:b1:c2:d3:e4:f6",
                        .deviceClass = MobileDeviceClass::iPhone(),
                        .productType = "iPhone10,3",
                        .modelCode = "D22AP",
                        .serialNumber = "F00FAKESERIAL"};
}

TEST(MobileDeviceRecord, RequiredFieldsAloneGiveTheDefaults) {
    const auto before = WexBase::Date::now();
    const auto device = minimalDevice();
    EXPECT_TRUE(device.isConnected);
    EXPECT_GE(device.connectedAt.secondsSinceReferenceDate, before.secondsSinceReferenceDate);
    EXPECT_EQ(device.lastUpdatedAt, device.connectedAt);
    EXPECT_EQ(device.pairingState, MobileDevice::PairingState::invalid);
    EXPECT_TRUE(device.companionDeviceIdentifiers.empty());
    EXPECT_TRUE(device.warnings.empty());
    EXPECT_FALSE(device.wifiAddress || device.platform || device.battery || device.disconnectedAt ||
                 device.bluetoothPeripheralIdentifier || device.companionParentUDID);
    EXPECT_EQ(device.shortID(), "001A2B3C4D5E6F70");
}

TEST(MobileDeviceRecord, CompanionConnectionMakesACompanionWhateverTheClass) {
    auto device = minimalDevice();
    EXPECT_FALSE(device.isCompanionDevice());
    device.connectionType = MobileDevice::ConnectionType::companion;
    EXPECT_TRUE(device.isCompanionDevice());
}

TEST(MobileDeviceRecord, EveryFieldTakesPartInEquality) {
    const auto device = minimalDevice();
    auto later = device;
    later.lastUpdatedAt = WexBase::Date{device.lastUpdatedAt.secondsSinceReferenceDate + 1};
    EXPECT_NE(device, later);
    EXPECT_NE(std::hash<MobileDevice>{}(device), std::hash<MobileDevice>{}(later));
    auto otherColour = device;
    otherColour.colorCode = MobileDevice::ColorCode::hexForm("0");
    EXPECT_NE(device, otherColour); // int 0 and hex "0" print alike but differ
}

TEST(MobileDeviceRecord, ColorCodeFormsDifferAndCodeAsOneKeyRecords) {
    const auto zero = MobileDevice::ColorCode::intForm(0);
    const auto hexZero = MobileDevice::ColorCode::hexForm("0");
    EXPECT_EQ(zero.description(), hexZero.description());
    EXPECT_NE(zero, hexZero);
    EXPECT_EQ(MobileDevice::ColorCode::hexForm("#ff0000").intValue(), 0);
    EXPECT_EQ(Coding::toValue(zero), Value(ReplyDictionary{{"int", Value(ReplyDictionary{{"_0", 0}})}}));
    EXPECT_EQ(Coding::toValue(hexZero), Value(ReplyDictionary{{"hex", Value(ReplyDictionary{{"_0", "0"}})}}));
    for (const Value& wrong : {Value(ReplyDictionary{}),
                               Value(ReplyDictionary{{"int", Value(ReplyDictionary{{"_0", 1}})},
                                                     {"hex", Value(ReplyDictionary{{"_0", "1"}})}})}) {
        try {
            Coding::fromValue<MobileDevice::ColorCode>(wrong);
            ADD_FAILURE() << "decoded " << wrong.description();
        } catch (const Coding::DecodingError& error) {
            EXPECT_NE(error.errorDescription().find("Invalid number of keys found, expected one."), std::string::npos);
        }
    }
}

TEST(MobileDeviceRecord, KeyedFormRoundTripsThroughABinaryPropertyList) {
    auto device = minimalDevice();
    const Value sparse = Coding::toValue(device);
    for (const char* absent : {"wifiAddress", "battery", "disconnectedAt", "platform", "bluetoothPeripheralIdentifier"}) {
        EXPECT_FALSE(sparse.dictionaryValue()->contains(absent)) << absent;
    }
    EXPECT_EQ(sparse["deviceClass"], Value("iPhone"));
    EXPECT_EQ(sparse["connectionType"], Value(0));
    EXPECT_EQ(Coding::fromValue<MobileDevice>(sparse), device);

    device.wifiAddress = "a0:b1:c2:d3:e4:f5";
    device.platform = "t8015";
    device.productName = "iPhone OS";
    device.productVersion = "17.4";
    device.buildVersion = "21E219";
    device.releaseType = "Beta";
    device.colorCode = MobileDevice::ColorCode::hexForm("#3b3b3c");
    device.battery = MobileDevice::Battery::fromBatteryInfo({{"BatteryCurrentCapacity", 87}, {"BatteryIsCharging", true}});
    device.isConnected = false;
    // Binary property lists (libplist) keep dates to the microsecond.
    device.connectedAt = WexBase::Date{699999000.125};
    device.lastUpdatedAt = WexBase::Date{700000100.5};
    device.disconnectedAt = WexBase::Date{700000000.25};
    device.wirelessConnectionEnabled = true;
    device.wirelessBuddyID = "BUDDY-1";
    device.companionParentUDID = "parent";
    device.companionDeviceIdentifiers = {"W1", "W2"};
    device.companionParentAddress = "a0:b1:c2:d3:e4:00";
    device.warnings = {WexFoundation::CodableError("com.example", -5, "Failed", "Because", std::nullopt, std::nullopt,
                                                   {{"IMDErrorDetail", "WiFiAddress"}})};
    device.pairingState = MobileDevice::PairingState::paired;
    device.bluetoothPeripheralIdentifier = WexBase::UUID();
    device.connectionType = MobileDevice::ConnectionType::bluetoothLE;
    const auto bytes = Coding::toPropertyList(device, WexBase::PropertyListFormat::binary);
    const auto back = Coding::fromPropertyList<MobileDevice>(bytes);
    EXPECT_EQ(back, device);
    EXPECT_EQ(std::hash<MobileDevice>{}(back), std::hash<MobileDevice>{}(device));
}

TEST(MobileDeviceRecord, DecodingNeedsRequiredKeysAndKnownRawValues) {
    const Value coded = Coding::toValue(minimalDevice());
    auto withoutSerial = coded;
    withoutSerial.dictionaryValue()->remove("serialNumber");
    EXPECT_THROW(Coding::fromValue<MobileDevice>(withoutSerial), Coding::DecodingError);
    auto badState = coded;
    badState.dictionaryValue()->set("pairingState", 6);
    EXPECT_THROW(Coding::fromValue<MobileDevice>(badState), Coding::DecodingError);
    auto extra = coded;
    extra.dictionaryValue()->set("unknownKey", true);
    EXPECT_EQ(Coding::fromValue<MobileDevice>(extra), Coding::fromValue<MobileDevice>(coded));
}

TEST(MobileDeviceRecord, PairingStateFromServerNumbers) {
    EXPECT_EQ(pairingStateFromIMD(4), MobileDevice::PairingState::paired);
    EXPECT_EQ(pairingStateFromIMD(5), MobileDevice::PairingState::unpaired);
    EXPECT_EQ(pairingStateFromIMD(6), MobileDevice::PairingState::invalid);
    EXPECT_EQ(pairingStateFromIMD(UINT64_MAX), MobileDevice::PairingState::invalid);
}

TEST(MobileDeviceRecord, ColorCodeFromDeviceInfo) {
    const struct {
        Value stored;
        MobileDevice::ColorCode expected;
    } cases[] = {
        {Value(3), MobileDevice::ColorCode::intForm(3)},
        {Value("3"), MobileDevice::ColorCode::hexForm("3")},
        {Value("#e1e4e3"), MobileDevice::ColorCode::hexForm("#e1e4e3")},
        {Value(Value::Array{}), MobileDevice::ColorCode::intForm(0)},
        {Value(2.5), MobileDevice::ColorCode::intForm(0)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MobileDevice::colorCodeFromDeviceInfo({{"DeviceColor", c.stored}}), c.expected) << c.stored.description();
    }
    EXPECT_EQ(MobileDevice::colorCodeFromDeviceInfo({}), MobileDevice::ColorCode::intForm(0));
}

TEST(MobileDeviceRecord, WarningsAreTheParsedErrorDictionariesInOrder) {
    const WexIMD::IMDError first("com.example.Lockdown", -12, {{"IMDErrorDetail", "WiFiAddress"}});
    const Value list(Value::Array{Value(WexIMD::IMDCreateErrorResponseDictionary(first)), Value(ReplyDictionary{})});
    const auto warnings = MobileDevice::warningsFromResponse({{"warnings", list}});
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].domain(), "com.example.Lockdown");
    EXPECT_EQ(warnings[0].code(), -12);
    EXPECT_EQ(warnings[0].info().at("IMDErrorDetail"), "WiFiAddress");
    EXPECT_EQ(warnings[1].code(), -1); // filled in by the lenient parser
    for (const Value& wrong : {Value(ReplyDictionary{}), Value(Value::Array{Value("text")}), Value(7)}) {
        EXPECT_TRUE(MobileDevice::warningsFromResponse({{"warnings", wrong}}).empty()) << wrong.description();
    }
    EXPECT_TRUE(MobileDevice::warningsFromResponse({}).empty());
}

TEST(MobileDeviceRecord, LogDescriptionOfErrors) {
    using KeychainError = WexFoundation::KeychainPasswordItem::KeychainError;
    EXPECT_EQ(logDescription(WexBase::DomainError("NSPOSIXErrorDomain", 2, "No such file")), "NSPOSIXErrorDomain (2)");
    EXPECT_EQ(logDescription(KeychainError::unhandledError(-25300)), "Keychain OSStatus=-25300");
    EXPECT_EQ(logDescription(KeychainError(KeychainError::Case::noPassword)), "Keychain item not found");
    EXPECT_EQ(logDescription(KeychainError(KeychainError::Case::unexpectedItemData)), "Unexpected Keychain item data");
}

} // namespace
} // namespace WexIMDClient
