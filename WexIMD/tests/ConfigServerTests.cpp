// The configuration server: only allow-listed values are written.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

class ConfigServer : public ServerFixture {
protected:
    IMDValue wirelessValue(const std::string& key) const {
        return (*usbmuxd_->device(kPhoneUDID).domains.at(kIMDLockdownDomainWireless).find(key));
    }
};

TEST_F(ConfigServer, WritesTheWiFiSwitchFromTheFirstCharacterAndTheBuddyAsText) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    const struct { const char* key; const char* value; IMDValue stored; } cases[] = {
        {kIMDDeviceInfoEnableWiFiConnections, "0", IMDValue(false)},
        {kIMDDeviceInfoEnableWiFiConnections, "10", IMDValue(true)},
        {kIMDDeviceInfoWirelessBuddyID, "HOST-ID-42", IMDValue("HOST-ID-42")},
    };
    for (const auto& c : cases) {
        const auto result = run(kWexIMDRunnerConfig, {kPhoneUDID, kIMDLockdownDomainWireless, c.key, c.value});
        EXPECT_EQ(result.process.exitStatus, 0) << c.value;
        EXPECT_EQ(result.response(), IMDValue(IMDValue::Dictionary{}));
        EXPECT_EQ(*IMDValueFind(*IMDValueFind(*result.reply, "deviceID"), "udid"), IMDValue(kPhoneUDID));
        EXPECT_EQ(wirelessValue(c.key), c.stored) << c.value;
    }
}

TEST_F(ConfigServer, RefusesWhatIsNotAllowedBeforeContactingTheDevice) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    const struct { const char* domain; const char* key; const char* value; int exitStatus; const char* message; } cases[] = {
        {"com.apple.mobile.battery", kIMDDeviceInfoEnableWiFiConnections, "1", 1, "Specified domain is not allow-listed."},
        {kIMDLockdownDomainWireless, "DeviceName", "x", 1, "Specified key is not allow-listed."},
        {kIMDLockdownDomainWireless, kIMDDeviceInfoEnableWiFiConnections, "2", 0, "Invalid value: must be either 0 or 1."},
        {kIMDLockdownDomainWireless, kIMDDeviceInfoEnableWiFiConnections, "", 0, "Invalid value: must be either 0 or 1."},
    };
    for (const auto& c : cases) {
        const auto result = run(kWexIMDRunnerConfig, {kPhoneUDID, c.domain, c.key, c.value});
        EXPECT_EQ(result.process.exitStatus, c.exitStatus) << c.message;
        ASSERT_TRUE(result.error());
        EXPECT_EQ(result.error()->code, 1);
        EXPECT_EQ(result.error()->failureReason(), c.message);
    }
    EXPECT_TRUE(usbmuxd_->requests(kPhoneUDID).empty());
    EXPECT_EQ(wirelessValue(kIMDDeviceInfoEnableWiFiConnections), IMDValue(true));
}

TEST_F(ConfigServer, UnpairedDeviceIsNotWrittenNorAskedToPair) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.hasPairRecord = false;
    usbmuxd_->addDevice(phone);
    const auto result =
        run(kWexIMDRunnerConfig, {kPhoneUDID, kIMDLockdownDomainWireless, kIMDDeviceInfoEnableWiFiConnections, "0"});
    EXPECT_EQ(result.process.exitStatus, 256 - 29);
    EXPECT_EQ(result.error()->code, -29);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "Pair"), 0);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "SetValue"), 0);
}

} // namespace
} // namespace WexIMD::Testing
