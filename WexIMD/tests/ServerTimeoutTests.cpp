// Every server that talks to a device ends with one time-out reply when the
// device never answers.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <cmath>

namespace WexIMD::Testing {
namespace {

class ServerTimeout : public ServerFixture {};

TEST_F(ServerTimeout, DeviceThatNeverAnswersEndsEachServerWithOneTimeoutReply) {
    auto phone = FakeDevice::iPhone(kPhoneUDID);
    phone.neverAnswers = true;
    usbmuxd_->addDevice(phone);
    timeoutOverride_ = "0.5"; // replaces the pairing server's own 20 s as well

    const std::vector<std::vector<std::string>> runs{
        {kWexIMDRunnerBattery, kPhoneUDID},
        {kWexIMDRunnerInfo, kPhoneUDID, "1"},
        {kWexIMDRunnerConfig, kPhoneUDID, kIMDLockdownDomainWireless, kIMDDeviceInfoEnableWiFiConnections, "1"},
        {kWexIMDRunnerCompanionBattery, kPhoneUDID, "1"},
        {kWexIMDRunnerWallpaper, kPhoneUDID, "1", "0", "0"},
        {kWexIMDRunnerPairing, kIMDPairingServerActionPair, kPhoneUDID},
    };
    for (const auto& arguments : runs) {
        const double started = IMDDate::now().unixTime();
        const auto result = run(arguments[0], {arguments.begin() + 1, arguments.end()});
        const double ended = IMDDate::now().unixTime();
        EXPECT_FALSE(result.process.timedOut) << arguments[0];
        EXPECT_EQ(result.process.exitStatus, 1) << arguments[0];
        ASSERT_TRUE(result.error()) << arguments[0];
        EXPECT_EQ(result.error()->domain, kWexIMDErrorDomain);
        EXPECT_EQ(result.error()->failureReason(), "Server timeout.");
        // Exactly one property list on standard output.
        EXPECT_EQ(result.process.standardOutput.find("<?xml", 1), std::string::npos) << arguments[0];
        // Dated when the time-out came (the XML keeps whole seconds), not when the server started.
        const IMDValue* errorValue = result.reply ? IMDValueFind(*result.reply, kIMDResponseErrorKey) : nullptr;
        const IMDValue* date = errorValue != nullptr ? IMDValueFind(*errorValue, kIMDErrorResponseDateKey) : nullptr;
        ASSERT_TRUE(date != nullptr && date->dateValue()) << arguments[0];
        EXPECT_GE(date->dateValue()->unixTime(), std::floor(started + 0.5)) << arguments[0];
        EXPECT_LE(date->dateValue()->unixTime(), ended) << arguments[0];
    }
}

} // namespace
} // namespace WexIMD::Testing
