// The events server: one line per connection event, each as it happens, until
// a termination signal or until nobody reads its output.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <csignal>

namespace WexIMD::Testing {
namespace {

class EventsServer : public ServerFixture {};

TEST_F(EventsServer, PrintsEachEventAsItHappensAndStopsOnSIGTERM) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    ServerProcess events(toolDirectory() + "/" + kWexIMDRunnerEvents, {kWexIMDRunnerEvents}, environment());
    constexpr auto kWait = kProcessWait;

    // The device attached before the subscription is announced first.
    EXPECT_EQ(events.readLine(kWait), "1,1," + std::string(kPhoneUDID));
    usbmuxd_->addDevice(FakeDevice::iPhone(kWatchUDID));
    EXPECT_EQ(events.readLine(kWait), "1,1," + std::string(kWatchUDID));
    usbmuxd_->removeDevice(kPhoneUDID);
    EXPECT_EQ(events.readLine(kWait), "2,1," + std::string(kPhoneUDID));

    events.sendSignal(SIGTERM);
    const auto result = events.wait(kWait);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Received SIGTERM, terminating\n");
    EXPECT_TRUE(result.standardOutput.empty());
}

TEST_F(EventsServer, EndsQuietlyWhenNobodyReadsItsEventsAnyMore) {
    usbmuxd_->addDevice(FakeDevice::iPhone(kPhoneUDID));
    ServerProcess events(toolDirectory() + "/" + kWexIMDRunnerEvents, {kWexIMDRunnerEvents}, environment());
    ASSERT_EQ(events.readLine(kProcessWait), "1,1," + std::string(kPhoneUDID));

    events.closeStandardOutput();
    const auto result = events.wait(kProcessWait);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
}

TEST_F(EventsServer, RunsWithoutUsbmuxdUntilInterrupted) {
    usbmuxd_.reset();
    auto variables = std::map<std::string, std::string>{
        {"USBMUXD_SOCKET_ADDRESS", "UNIX:" + (directory_ / "absent.sock").string()},
        {"HOME", (directory_ / "home").string()},
    };
    ServerProcess events(toolDirectory() + "/" + kWexIMDRunnerEvents, {kWexIMDRunnerEvents}, variables);
    ASSERT_TRUE(events.waitUntilBlocking(SIGINT, kProcessWait));
    events.sendSignal(SIGINT);
    const auto result = events.wait(kProcessWait);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "Received SIGINT, terminating\n");
}

} // namespace
} // namespace WexIMD::Testing
