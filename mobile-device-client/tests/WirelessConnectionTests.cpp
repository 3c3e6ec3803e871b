// Wi-Fi enabling: which devices need it and why, this computer's wireless
// buddy identifier, and the enabling sequence with its retries.

#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "mobile-device-client/Wireless/LocalNetworkAccess.hpp"

#include "ScriptedServiceClient.hpp"
#include "platform/defaults/Defaults.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WifiReason = MobileDevice::EnableWirelessConnectionReason;
using WifiConnection = MobileDevice::ConnectionType;

constexpr const char* kWirelessHostBUID = "ABCDEF01-2345-6789-ABCD-EF0123456789";

TEST(EnableWirelessConnectionReason, DecidedByConnectionSwitchAndBuddy) {
    const struct {
        WifiConnection type;
        bool enabled;
        std::optional<std::string> buddy;
        std::optional<WifiReason> reason;
    } rows[] = {
        {WifiConnection::network, false, std::nullopt, std::nullopt},
        {WifiConnection::companion, false, std::nullopt, std::nullopt},
        {WifiConnection::bluetoothLE, false, "OTHER", std::nullopt},
        {WifiConnection::USB, false, "LOCAL", WifiReason::notEnabled},
        {WifiConnection::USB, true, std::nullopt, WifiReason::buddyNotSet},
        {WifiConnection::USB, true, "LOCAL", std::nullopt},
        {WifiConnection::USB, true, "local", WifiReason::buddyMismatch},
    };
    for (const auto& row : rows) {
        const MobileDevice device{.id = "00008030-001A2B3C4D5E6F70",
                                  .connectionType = row.type,
                                  .deviceClass = WexFoundation::MobileDeviceClass("iPhone"),
                                  .wirelessConnectionEnabled = row.enabled,
                                  .wirelessBuddyID = row.buddy};
        EXPECT_EQ(device.enableWirelessConnectionReason("LOCAL"), row.reason) << static_cast<int>(row.type);
    }
    EXPECT_EQ(WexFoundation::fromRawValue<WifiReason>("buddyNotSet"), WifiReason::buddyNotSet);
    EXPECT_EQ(WexFoundation::fromRawValue<WifiReason>("BuddyNotSet"), std::nullopt);
    EXPECT_TRUE(LocalNetworkAccess::probe());
}

class WirelessConnectionTest : public ::testing::Test {
protected:
    IMDWirelessConnection make() {
        return IMDWirelessConnection({.defaults = suite_.get(), .systemBUID = [this] {
                                          ++buidReads_;
                                          return buid_;
                                      }, .clock = &clock_});
    }

    CapturedMobileDeviceLog log_;
    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<platform::defaults::Defaults> suite_ =
        platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder_.path());
    std::optional<std::string> buid_ = kWirelessHostBUID;
    int buidReads_ = 0;
    platform::dispatch::ManualClock clock_;
};

// A new identifier is the USB multiplexer's, stored once and logged by its
// first group only; a stored one (even empty) is used as it is.
TEST_F(WirelessConnectionTest, LocalIdentifierIsTheMultiplexersStoredOnce) {
    auto wireless = make();
    EXPECT_EQ(wireless.localWirelessBuddyID(), kWirelessHostBUID);
    EXPECT_EQ(wireless.localWirelessBuddyID(), kWirelessHostBUID);
    EXPECT_EQ(buidReads_, 1);
    EXPECT_EQ(platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder_.path())
                  ->stringForKey("WirelessBuddyID"),
              kWirelessHostBUID);
    EXPECT_EQ(log_.count("Generated new wireless buddy ID for local host: <truncated for privacy: \"ABCDEF01\">"), 1u);
    EXPECT_EQ(log_.count(kWirelessHostBUID), 0u) << "the whole identifier is never logged";

    suite_->setValue(WexBase::Value(""), "WirelessBuddyID");
    EXPECT_EQ(make().localWirelessBuddyID(), "");
}

// While the multiplexer does not answer nothing is stored (a stored random
// identifier would never match what devices know of this computer); the
// process keeps one until the multiplexer answers.
TEST_F(WirelessConnectionTest, WithoutTheMultiplexerNothingIsStored) {
    buid_.reset();
    auto wireless = make();
    const auto temporary = wireless.localWirelessBuddyID();
    EXPECT_EQ(temporary.size(), 36u);
    EXPECT_EQ(wireless.localWirelessBuddyID(), temporary);
    EXPECT_FALSE(suite_->value("WirelessBuddyID"));

    buid_ = kWirelessHostBUID;
    EXPECT_EQ(wireless.localWirelessBuddyID(), kWirelessHostBUID);
    EXPECT_EQ(suite_->stringForKey("WirelessBuddyID"), kWirelessHostBUID);
}

// The switch is set, then the identifier; when every attempt to set the
// switch fails, the identifier is not written, the end line is logged and
// the error reaches the caller after three pauses.
TEST_F(WirelessConnectionTest, EnablingSequenceAndItsFailure) {
    auto wireless = make();
    auto client = std::make_shared<ScriptedServiceClient>(&clock_);
    client->respond = [](const ScriptedCall&) { return okReply({}); };
    wireless.enableWirelessConnection("00008030-001A2B3C4D5E6F70", WifiReason::buddyNotSet, client);
    ASSERT_EQ(client->calls().size(), 2u);
    EXPECT_EQ(client->calls()[0].kind, "wifi");
    EXPECT_EQ(client->calls()[1].arguments, (std::vector<std::string>{"00008030-001A2B3C4D5E6F70", kWirelessHostBUID}));
    EXPECT_TRUE(log_.contains("-- START ENABLE WIRELESS CONNECTION FOR 001A2B3C4D5E6F70 (reason: buddyNotSet) --"));

    client = std::make_shared<ScriptedServiceClient>(&clock_);
    client->respond = [](const ScriptedCall&) { return errorReply(WexIMD::kWexIMDErrorDomain + ".Lockdown", -17); };
    const auto started = clock_.now();
    ClockPump pump(clock_);
    EXPECT_THROW(wireless.enableWirelessConnection("00008030-001A2B3C4D5E6F70", WifiReason::notEnabled, client),
                 WexBase::DomainError);
    EXPECT_EQ(client->count("wifi"), 4u);
    EXPECT_EQ(client->count("buddy"), 0u);
    EXPECT_EQ(clock_.now() - started, std::chrono::milliseconds(900));
    EXPECT_EQ(log_.count("-- END ENABLE WIRELESS CONNECTION FOR 001A2B3C4D5E6F70 (\u23F1 "), 2u);
    EXPECT_EQ(log_.count("Error setting wireless connection enabled on 001A2B3C4D5E6F70 - "), 4u);
}

} // namespace
} // namespace WexIMDClient
