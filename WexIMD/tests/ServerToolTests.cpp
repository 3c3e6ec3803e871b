// The server tool's dispatch on its program name, and the device-list server.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

class ServerTool : public ServerFixture {};

TEST_F(ServerTool, UnknownOrUnreadableProgramNamesEndWithTheToolsOwnStatuses) {
    const std::string tool = toolDirectory() + "/imdrunner";
    const struct { std::string argv0; int status; std::string message; } cases[] = {
        {"imdrunner", 123, "Invalid server name \"imdrunner\"\n"},
        {kWexIMDRunnerTest, 123, "Invalid server name \"imd_test\"\n"},
        {"imd_list2", 123, "Invalid server name \"imd_list2\"\n"},
        {"", 111, "FATAL: Unable to read server name\n"},
    };
    for (const auto& c : cases) {
        const auto result = ServerProcess::run(tool, {c.argv0}, environment(), kProcessWait);
        EXPECT_EQ(result.exitStatus, c.status) << c.argv0;
        EXPECT_EQ(result.standardError, c.message);
        EXPECT_TRUE(result.standardOutput.empty());
    }
}

TEST_F(ServerTool, ProgramNameSelectsTheServer) {
    // Each server answers its own missing-argument error (the list server has
    // none and lists).
    EXPECT_EQ(run(kWexIMDRunnerBattery).error()->failureReason(), "Device UDID must be provided.");
    EXPECT_EQ(run(kWexIMDRunnerConfig).error()->failureReason(),
              "Device UDID, lockdown domain, key, and value must be provided.");
    EXPECT_EQ(run(kWexIMDRunnerPairing).error()->failureReason(), "Action and device UDID must be provided.");
    const auto list = run(kWexIMDRunnerList);
    EXPECT_EQ(list.process.exitStatus, 0);
    EXPECT_EQ(list.value("Devices"), IMDValue(IMDValue::Array{}));
}

TEST_F(ServerTool, DeviceListNamesEachAttachedDeviceWithItsConnection) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    auto network = FakeDevice::iPhone("00008110-000000000000NET1");
    network.connectionType = "Network";
    usbmuxd_->addDevice(network);

    const auto result = run(kWexIMDRunnerList);
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(IMDValueFind(*result.reply, "deviceID"), nullptr);
    const IMDValue expected(IMDValue::Array{
        IMDValue(IMDValue::Dictionary{{"UDID", IMDValue(kPhoneUDID)}, {"Connection", IMDValue(1)}}),
        IMDValue(IMDValue::Dictionary{{"UDID", IMDValue("00008110-000000000000NET1")}, {"Connection", IMDValue(2)}}),
    });
    EXPECT_EQ(result.value("Devices"), expected);
}

TEST_F(ServerTool, DeviceListWithoutUsbmuxdIsEmpty) {
    usbmuxd_.reset();
    auto variables = std::map<std::string, std::string>{
        {"USBMUXD_SOCKET_ADDRESS", "UNIX:" + (directory_ / "absent.sock").string()},
        {"HOME", (directory_ / "home").string()},
    };
    const auto result = ServerProcess::run(toolDirectory() + "/imd_list", {"imd_list"}, variables, kProcessWait);
    EXPECT_EQ(result.exitStatus, 0);
    const auto reply = IMDParsePropertyList(result.standardOutput);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*IMDValueFind(*IMDValueFind(*reply, "response"), "Devices"), IMDValue(IMDValue::Array{}));
}

} // namespace
} // namespace WexIMD::Testing
