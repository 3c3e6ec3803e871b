// The device-information server against the fake usbmuxd: paired and unpaired
// devices, the network fallback, warnings, and refusing to pair by itself.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

class DeviceInfoServer : public ServerFixture {};

TEST_F(DeviceInfoServer, PairedDeviceAnswersEveryKeyBatteryAndWirelessSettings) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.companions.push_back(FakeDevice::watch(kWatchUDID, 40));
    usbmuxd_->addDevice(phone);

    const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID, "1", kIMDDeviceInfoServerIncludeCompanionIdentifiersFlag});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(*IMDValueFind(*result.reply, "deviceID"),
              IMDValue(IMDValue::Dictionary{{"udid", IMDValue(kPhoneUDID)}, {"address", IMDValue("a0:b1:c2:d3:e4:f6")}}));
    for (const char* key : {"DeviceName", "DeviceClass", "HardwareModel", "ProductType", "DeviceColor", "WiFiAddress",
                            "BluetoothAddress", "SerialNumber", "HardwarePlatform", "ProductName", "ProductVersion",
                            "BuildVersion", "ReleaseType"}) {
        EXPECT_EQ(result.value(key), phone.domains[""][key]) << key;
    }
    EXPECT_EQ(result.value("Battery"), IMDValue(phone.domains["com.apple.mobile.battery"]));
    EXPECT_EQ(result.value("EnableWifiConnections"), IMDValue(true));
    EXPECT_EQ(result.value("WirelessBuddyID"), IMDValue("BUDDY-1"));
    EXPECT_EQ(result.value("PairingState"), IMDValue(4));
    EXPECT_EQ(result.value("CompanionDeviceIdentifiers"), IMDValue(IMDValue::Array{IMDValue(kWatchUDID)}));
    EXPECT_EQ(result.value("warnings").isNull(), true);
}

// A refresh of a device this computer holds no pair record for must not raise
// the trust dialog: the device is read unpaired and never asked to pair.
TEST_F(DeviceInfoServer, DeviceWithoutPairRecordIsReadUnpairedWithoutPairing) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.hasPairRecord = false;
    usbmuxd_->addDevice(phone);

    const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "Pair"), 0);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "StartSession"), 0);
    EXPECT_EQ(result.value("PairingState"), IMDValue(0));
    EXPECT_EQ(result.value("EnableWifiConnections"), IMDValue(false));
    EXPECT_EQ(result.value("Battery").isNull(), true);
    EXPECT_EQ(result.value("SerialNumber").isNull(), true);
    EXPECT_EQ(result.response().dictionaryValue()->size(), 9u + 3u); // nine keys, switch, state, warnings
    const auto warnings = result.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].domain, kIMDLockdownErrorDomain);
    EXPECT_EQ(warnings[0].code, -29);
}

TEST_F(DeviceInfoServer, HandshakeStatusesGiveThePairingStateOrFail) {
    const struct { const char* sessionError; int exitStatus; std::optional<int> state; std::int64_t code; } cases[] = {
        {"PasswordProtected", 0, 3, -17},
        {"UserDeniedPairing", 0, 2, -18},
        {"PairingDialogResponsePending", 0, 1, -19},
        {"InvalidHostID", 256 - 21, std::nullopt, -21},
    };
    for (const auto& c : cases) {
        auto phone = FakeDevice::iPhone(kPhoneUDID);
        phone.sessionError = c.sessionError;
        usbmuxd_->addDevice(phone);
        const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID});
        EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "Pair"), 0) << c.sessionError;
        usbmuxd_->removeDevice(kPhoneUDID);

        EXPECT_EQ(result.process.exitStatus, c.exitStatus) << c.sessionError;
        if (c.state) {
            EXPECT_EQ(result.value("PairingState"), IMDValue(*c.state)) << c.sessionError;
            ASSERT_FALSE(result.warnings().empty());
            EXPECT_EQ(result.warnings()[0].code, c.code);
            EXPECT_EQ(result.value("Battery").isNull(), true);
        } else {
            ASSERT_TRUE(result.error());
            EXPECT_EQ(result.error()->code, c.code);
            EXPECT_EQ(result.error()->domain, kIMDLockdownErrorDomain);
        }
    }
}

TEST_F(DeviceInfoServer, NetworkLookupFallsBackToUSBWithAWarningFirst) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID, "2"});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(result.value("PairingState"), IMDValue(4));
    const auto warnings = result.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].domain, kIMDDeviceErrorDomain);
    EXPECT_EQ(warnings[0].code, -3);
    EXPECT_EQ(IMDEntry(warnings[0].userInfo, kIMDErrorDetailKey),
              IMDValue("Lookup over network failed, fallback to USB attempted."));
}

TEST_F(DeviceInfoServer, FailedReadsBecomeWarningsExceptForIgnoredKeys) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.prohibitedKeys = {"SerialNumber", "ReleaseType", "WiFiAddress"};
    phone.domains.erase("com.apple.mobile.battery");
    phone.domains["com.apple.mobile.wireless_lockdown"].remove("WirelessBuddyID");
    usbmuxd_->addDevice(phone);

    const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID});
    EXPECT_EQ(result.process.exitStatus, 0);
    std::vector<std::string> details;
    std::vector<std::string> reasons;
    for (const auto& warning : result.warnings()) {
        const auto* detail = warning.userInfo.find(kIMDErrorDetailKey);
        details.push_back(detail != nullptr ? *detail->stringValue() : "");
        reasons.push_back(warning.failureReason().value_or(""));
    }
    // The Wi-Fi address is required by the device readers: its failed read is
    // reported. The release type's is not.
    EXPECT_EQ(details, (std::vector<std::string>{"WiFiAddress", "SerialNumber", ""}));
    EXPECT_EQ(reasons.back(), "WirelessBuddyID wireless domain key had missing or invalid value");
    EXPECT_EQ(result.value("WiFiAddress").isNull(), true);
    EXPECT_EQ(result.value("WirelessBuddyID").isNull(), true);
    // A battery domain that cannot be read is an entry, not a failure.
    const IMDValue batteryError = result.value("BatteryError");
    ASSERT_FALSE(batteryError.isNull());
    EXPECT_EQ(IMDErrorParse(batteryError, nullptr).code, -12);
}

TEST_F(DeviceInfoServer, CompanionRegistryFailureIsAWarningWithAnEmptyList) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.registryError = "InternalError";
    usbmuxd_->addDevice(phone);
    const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID, "1", kIMDDeviceInfoServerIncludeCompanionIdentifiersFlag});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(result.value("CompanionDeviceIdentifiers"), IMDValue(IMDValue::Array{}));
    ASSERT_EQ(result.warnings().size(), 1u);
    EXPECT_EQ((*result.warnings()[0].userInfo.find(kIMDDebugDescriptionKey)),
              IMDValue("API: _IMDFetchCompanionDeviceIdentifiers | CODE: -100"));
}

TEST_F(DeviceInfoServer, DeviceThatIsGoneFailsWithTheDeviceError) {
    const auto result = run(kWexIMDRunnerInfo, {kPhoneUDID, "1"});
    EXPECT_EQ(result.process.exitStatus, 253);
    ASSERT_TRUE(result.error());
    EXPECT_EQ(result.error()->domain, kIMDDeviceErrorDomain);
    EXPECT_EQ(result.error()->failureReason(), "The device is not available.");
}

} // namespace
} // namespace WexIMD::Testing
