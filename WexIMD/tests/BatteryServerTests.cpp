// The battery server against the fake usbmuxd.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

class BatteryServer : public ServerFixture {};

TEST_F(BatteryServer, AnswersTheWholeBatteryDomainWithTheDeviceIdentity) {
    const auto phone = FakeDevice::iPhone(kPhoneUDID);
    usbmuxd_->addDevice(phone);
    const auto result = run(kWexIMDRunnerBattery, {kPhoneUDID, "1"});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(result.response(), IMDValue(phone.domains.at("com.apple.mobile.battery")));
    EXPECT_EQ(*IMDValueFind(*IMDValueFind(*result.reply, "deviceID"), "udid"), IMDValue(kPhoneUDID));
    // Exactly one property list and nothing else on standard output.
    EXPECT_EQ(result.process.standardOutput.find("<?xml", 1), std::string::npos);
}

TEST_F(BatteryServer, FailuresAnswerWithTheirLibraryErrors) {
    auto unpaired = FakeDevice::iPhone("00008030-0000000000UNPAIRED");
    unpaired.hasPairRecord = false;
    usbmuxd_->addDevice(unpaired);
    auto noBattery = FakeDevice::iPhone("00008030-000000000NOBATTERY");
    noBattery.domains.erase("com.apple.mobile.battery");
    usbmuxd_->addDevice(noBattery);
    // A value nested 30 levels deep could not cross the bus: it is refused.
    auto deep = FakeDevice::iPhone("00008030-00000000000000DEEP");
    IMDValue nested(1);
    for (int level = 0; level < 30; ++level) nested = IMDValue(IMDValue::Dictionary{{"level", nested}});
    deep.domains["com.apple.mobile.battery"]["Nested"] = nested;
    usbmuxd_->addDevice(deep);

    const struct { std::string udid; int exitStatus; const std::string& domain; std::int64_t code; } cases[] = {
        // No pair record: the unpaired error, and no pairing started.
        {unpaired.udid, 256 - 29, kIMDLockdownErrorDomain, -29},
        // Device gone.
        {kPhoneUDID, 253, kIMDDeviceErrorDomain, -3},
        // The domain read failed: an error reply, but the run did its work.
        {noBattery.udid, 0, kIMDLockdownErrorDomain, -12},
        // A value beyond the servers' limits reads as a broken property list.
        {deep.udid, 0, kIMDLockdownErrorDomain, -3},
    };
    for (const auto& c : cases) {
        const auto result = run(kWexIMDRunnerBattery, {c.udid});
        EXPECT_EQ(result.process.exitStatus, c.exitStatus) << c.udid;
        ASSERT_TRUE(result.error()) << c.udid;
        EXPECT_EQ(result.error()->domain, c.domain);
        EXPECT_EQ(result.error()->code, c.code);
    }
    EXPECT_EQ(usbmuxd_->count(unpaired.udid, "Pair"), 0);
    EXPECT_EQ(usbmuxd_->count(unpaired.udid, "QueryType"), 0);
}

} // namespace
} // namespace WexIMD::Testing
