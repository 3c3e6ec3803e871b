// Records read from replies the real server tool printed for devices played
// by the fake usbmuxd (tests/fixtures, made by record_reply_fixtures).

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/CompanionUpdates.hpp"
#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Device/UnpairedMobileDevice.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/TemporaryFolder.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using Type = MobileDevice::ConnectionType;

constexpr const char* kPhoneUDID = "00008030-001A2B3C4D5E6F70";
const WexBase::Date kReadAt{700000000};

Value replyIn(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    const auto reply = WexIMD::IMDParsePropertyList(text.str());
    if (!reply) throw std::runtime_error("not a property list: " + file.string());
    return *reply;
}

Value fixture(const std::string& name) { return replyIn(std::filesystem::path(WEXLO_TEST_FIXTURES) / (name + ".xml")); }

ReplyDictionary response(const std::string& name) { return unwrapIMDResponse(fixture(name)).responseOrThrow(); }

TEST(RecordedReplies, PairedPhone) {
    const auto info = response("paired-iphone-info");
    const auto phone = MobileDevice::fromDeviceInfo(kPhoneUDID, Type::USB, info, kReadAt);
    EXPECT_EQ(phone.name, "Test iPhone");
    EXPECT_EQ(phone.deviceClass.rawValue(), "iPhone");
    EXPECT_EQ(phone.modelCode, "D22AP");
    EXPECT_EQ(phone.wifiAddress, "a0:b1:c2:d3:e4:f5");
    EXPECT_EQ(phone.colorCode, MobileDevice::ColorCode::hexForm("1"));
    EXPECT_EQ(phone.pairingState, MobileDevice::PairingState::paired);
    EXPECT_TRUE(phone.wirelessConnectionEnabled);
    EXPECT_EQ(phone.wirelessBuddyID, "BUDDY-1");
    EXPECT_TRUE(phone.warnings.empty());
    ASSERT_TRUE(phone.battery);
    EXPECT_TRUE(phone.battery->charging);
    EXPECT_EQ(phone.description(), "\U0001F50C 001A2B3C4D5E6F70 <iPhone D22AP +87%>");

    // The battery server's reply is the battery domain itself.
    const auto battery = MobileDevice::Battery::fromBatteryInfo(response("paired-iphone-battery"));
    EXPECT_EQ(battery, *phone.battery);
}

// The iPad's lockdown refused its Wi-Fi address: the server left the key out
// and said so in a warning, and the iPad is still read.
TEST(RecordedReplies, PadWithoutWiFiAddress) {
    const auto pad = MobileDevice::fromDeviceInfo("00008027-0011223344556677", Type::USB, response("ipad-info"), kReadAt);
    EXPECT_EQ(pad.deviceClass.rawValue(), "iPad");
    EXPECT_FALSE(pad.wifiAddress);
    EXPECT_EQ(pad.colorCode, MobileDevice::ColorCode::hexForm("#e1e4e3"));
    EXPECT_FALSE(pad.releaseType);
    EXPECT_FALSE(pad.wirelessConnectionEnabled);
    ASSERT_EQ(pad.warnings.size(), 1u);
    EXPECT_EQ(pad.warnings[0].domain(), WexIMD::kIMDLockdownErrorDomain);
    EXPECT_EQ(pad.warnings[0].info().at("IMDErrorDetail"), "WiFiAddress");
    EXPECT_EQ(pad.shortBatteryDescription(), "-64%");
    EXPECT_TRUE(pad.companionDeviceIdentifiers.empty());
}

TEST(RecordedReplies, PhoneWithWatches) {
    const auto phone = MobileDevice::fromDeviceInfo(kPhoneUDID, Type::USB, response("iphone-with-watch-info"), kReadAt);
    EXPECT_EQ(phone.companionDeviceIdentifiers,
              (std::vector<std::string>{"00008301-0A0B0C0D0E0F1011", "00008301-0F0E0D0C0B0A0908"}));

    // The second Watch reports its charge as a word: it alone is not read.
    const auto watches = CompanionDeviceUpdate::list(response("iphone-with-watch-companion"), kPhoneUDID, kReadAt);
    ASSERT_EQ(watches.updates.size(), 1u);
    const auto& watch = watches.updates[0].device;
    EXPECT_EQ(watch.id, "00008301-0A0B0C0D0E0F1011");
    EXPECT_EQ(watch.connectionType, Type::companion);
    EXPECT_EQ(watch.companionParentUDID, kPhoneUDID);
    EXPECT_EQ(watch.deviceClass.rawValue(), "Watch");
    EXPECT_DOUBLE_EQ(watch.battery->level.value(), 0.72);
    ASSERT_EQ(watches.failures.size(), 1u);
    EXPECT_EQ(watches.failures[0].description(),
              "Companion item 1 (0F0E0D0C0B0A0908): Can't convert from string \"unknown\" to Int64.");
    EXPECT_EQ(watches.failures[0].diagnostics.properties[0].description(),
              "BatteryCurrentCapacity{present=true,state=malformed,value=<redacted>}");

    const auto batteries = CompanionBatteryUpdate::list(response("iphone-with-watch-companion-battery"));
    ASSERT_EQ(batteries.updates.size(), 1u);
    EXPECT_EQ(batteries.updates[0].battery, *watch.battery);
    EXPECT_EQ(batteries.updates[0].diagnostics.description(),
              "BatteryCurrentCapacity{present=true,state=present,value=72},BatteryIsCharging{present=true,"
              "state=explicitFalse,value=0},ExternalConnected{present=true,state=explicitFalse,value=0},"
              "FullyCharged{present=true,state=explicitFalse,value=0}");
    EXPECT_EQ(batteries.failures.size(), 1u);
}

TEST(RecordedReplies, UnpairedPhone) {
    const auto info = response("unpaired-iphone-info");
    EXPECT_EQ(thrownText([&] { MobileDevice::fromDeviceInfo(kPhoneUDID, Type::USB, info, kReadAt); }),
              "MobileDevice can only be initialized from paired device data, but device pairing state is \"invalid\".");
    const auto device = UnpairedMobileDevice::fromDeviceInfo(kPhoneUDID, Type::USB, info, kReadAt);
    EXPECT_EQ(device.name, "Test iPhone");
    EXPECT_EQ(device.pairingState, MobileDevicePairingState::invalid);
    ASSERT_EQ(device.warnings.size(), 1u);
    EXPECT_EQ(device.warnings[0].code(), -29);
}

// Lockdown stopped answering in the middle of the read.
TEST(RecordedReplies, DeviceGoneMidRead) {
    const auto unwrapped = unwrapIMDResponse(fixture("device-gone-info"));
    ASSERT_NE(unwrapped.error(), nullptr);
    EXPECT_EQ(unwrapped.error()->domain, WexIMD::kWexIMDErrorDomain);
    EXPECT_EQ(unwrapped.error()->failureReason(), "Server timeout.");
    EXPECT_THROW((void)unwrapped.responseOrThrow(), IMDClientError);
}

// Error dates differ from run to run; everything else must be what the
// server prints today.
Value withoutDates(const Value& value) {
    if (const auto* dictionary = value.dictionaryValue()) {
        ReplyDictionary copy;
        for (const auto& entry : *dictionary) {
            if (entry.key != "date") copy.set(entry.key, withoutDates(entry.value));
        }
        return Value(std::move(copy));
    }
    if (const auto* array = value.arrayValue()) {
        Value::Array copy;
        for (const auto& element : *array) copy.push_back(withoutDates(element));
        return Value(std::move(copy));
    }
    return value;
}

TEST(RecordedReplies, KeptRepliesAreWhatTheServersPrintNow) {
    WexTesting::TemporaryFolder folder;
    platform::posix::SpawnOptions options;
    options.arguments = {WEXLO_RECORD_REPLY_FIXTURES, WEXLO_IMDRUNNER_DIRECTORY, folder.path().string()};
    const auto outcome = platform::posix::ChildProcess::run(options, {.timeLimit = std::chrono::seconds(120)});
    ASSERT_TRUE(outcome.status.exited() && outcome.status.value == 0) << outcome.error;
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(withoutDates(replyIn(entry.path())), withoutDates(fixture(entry.path().stem().string())));
        ++compared;
    }
    EXPECT_EQ(compared, 8);
}

} // namespace
} // namespace WexIMDClient
