// The companion and companion-battery servers against the fake usbmuxd.

#include "ServerFixture.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

namespace WexIMD::Testing {
namespace {

constexpr const char* kSecondWatchUDID = "00008301-0A0B0C0D0E0F2022";

class CompanionServer : public ServerFixture {
protected:
    FakeDevice phoneWithWatches(std::vector<FakeCompanion> watches) {
        auto phone = FakeDevice::iPhone(kPhoneUDID);
        phone.companions = std::move(watches);
        return phone;
    }

    static IMDValue::Array items(const ServerRun& result) {
        const IMDValue devices = result.value("Devices");
        return devices.arrayValue() != nullptr ? *devices.arrayValue() : IMDValue::Array{};
    }
};

TEST_F(CompanionServer, FullModeReadsEveryPropertyOfEachCompanion) {
    auto watch = FakeDevice::watch(kWatchUDID, 64);
    watch.unsupportedKeys = {"FullyCharged"};
    watch.values.remove("ExternalConnected");
    usbmuxd_->addDevice(phoneWithWatches({watch}));

    const auto result = run(kWexIMDRunnerCompanion, {kPhoneUDID, "1"});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(IMDValueFind(*result.reply, "deviceID"), nullptr);
    ASSERT_EQ(items(result).size(), 1u);
    const IMDValue item = items(result)[0];
    EXPECT_EQ(*IMDValueFind(item, "UDID"), IMDValue(kWatchUDID));
    EXPECT_EQ(*IMDValueFind(item, "PairingState"), IMDValue(4));
    EXPECT_EQ(*IMDValueFind(item, "DeviceName"), IMDValue("Test Watch"));
    EXPECT_EQ(*IMDValueFind(item, "BatteryCurrentCapacity"), IMDValue(64));
    EXPECT_EQ(*IMDValueFind(item, "Battery"), IMDValue(IMDValue::Dictionary{{"BatteryCurrentCapacity", IMDValue(64)},
                                                                   {"BatteryIsCharging", IMDValue(false)}}));
    const IMDValue& statuses = *IMDValueFind(item, "CompanionPropertyStatuses");
    EXPECT_EQ(statuses.dictionaryValue()->size(), 15u);
    EXPECT_EQ(*IMDValueFind(statuses, "FullyCharged"), IMDValue("unsupported"));
    EXPECT_EQ(*IMDValueFind(statuses, "ExternalConnected"), IMDValue("missing"));
    EXPECT_EQ(*IMDValueFind(statuses, "SerialNumber"), IMDValue("present"));
}

TEST_F(CompanionServer, BatteryModeKeepsOnlyTheBatteryInGivenOrder) {
    usbmuxd_->addDevice(phoneWithWatches({FakeDevice::watch(kWatchUDID, 10), FakeDevice::watch(kSecondWatchUDID, 20)}));

    const auto result = run(kWexIMDRunnerCompanionBattery, {kPhoneUDID, "1", kSecondWatchUDID, kWatchUDID});
    EXPECT_EQ(result.process.exitStatus, 0);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "GetDeviceRegistry"), 0);
    ASSERT_EQ(items(result).size(), 2u);
    EXPECT_EQ(*IMDValueFind(items(result)[0], "UDID"), IMDValue(kSecondWatchUDID));
    EXPECT_EQ(*IMDValueFind(items(result)[1], "UDID"), IMDValue(kWatchUDID));
    const IMDValue item = items(result)[0];
    EXPECT_EQ(item.dictionaryValue()->size(), 3u); // UDID, statuses, Battery
    EXPECT_EQ(*IMDValueFind(*IMDValueFind(item, "Battery"), "BatteryCurrentCapacity"), IMDValue(20));
    EXPECT_EQ(IMDValueFind(item, "Battery")->dictionaryValue()->size(), 4u);
}

// One companion that cannot be read leaves the others' answers intact; when
// none can be read the run fails with the first companion's error.
TEST_F(CompanionServer, ACompanionThatFailsIsLeftOutWithAWarning) {
    auto broken = FakeDevice::watch(kWatchUDID, 10);
    broken.values.remove("BatteryCurrentCapacity");
    usbmuxd_->addDevice(phoneWithWatches({broken, FakeDevice::watch(kSecondWatchUDID, 20)}));

    const auto both = run(kWexIMDRunnerCompanionBattery, {kPhoneUDID, "1"});
    EXPECT_EQ(both.process.exitStatus, 0);
    ASSERT_EQ(items(both).size(), 1u);
    EXPECT_EQ(*IMDValueFind(items(both)[0], "UDID"), IMDValue(kSecondWatchUDID));
    ASSERT_EQ(both.warnings().size(), 1u);
    EXPECT_EQ(both.warnings()[0].failureReason(),
              "Companion registry response did not contain required property BatteryCurrentCapacity.");

    const auto alone = run(kWexIMDRunnerCompanionBattery, {kPhoneUDID, "1", kWatchUDID});
    EXPECT_EQ(alone.process.exitStatus, 1);
    ASSERT_TRUE(alone.error());
    EXPECT_EQ(alone.error()->code, 1);
    EXPECT_EQ(alone.error()->failureReason(),
              "Companion registry response did not contain required property BatteryCurrentCapacity.");
}

TEST_F(CompanionServer, RegistryAnswers) {
    auto noWatches = FakeDevice::iPhone(kPhoneUDID);
    noWatches.registryError = "NoPairedWatches";
    auto failing = FakeDevice::iPhone("00008030-0000000000FAILING");
    failing.registryError = "InternalError";
    auto badEntry = FakeDevice::iPhone("00008030-000000000BADENTRY");
    badEntry.companions = {FakeDevice::watch(kWatchUDID, 33)};
    badEntry.extraRegistryEntries = {IMDValue(7)};
    for (const auto& phone : {noWatches, failing, badEntry}) {
        usbmuxd_->addDevice(phone);
    }

    // No companions: an empty list.
    const auto none = run(kWexIMDRunnerCompanion, {kPhoneUDID, "1"});
    EXPECT_EQ(none.process.exitStatus, 0);
    EXPECT_TRUE(items(none).empty());
    EXPECT_TRUE(none.warnings().empty());

    // A registry that cannot be read is an error, not an empty list.
    const auto error = run(kWexIMDRunnerCompanion, {failing.udid, "1"});
    EXPECT_EQ(error.process.exitStatus, 256 - 100);
    ASSERT_TRUE(error.error());
    EXPECT_EQ(error.error()->domain, kIMDCompanionProxyErrorDomain);
    EXPECT_EQ(error.error()->code, -100);

    // An entry that is no identifier is skipped with a warning.
    const auto skipped = run(kWexIMDRunnerCompanionBattery, {badEntry.udid, "1"});
    EXPECT_EQ(skipped.process.exitStatus, 0);
    ASSERT_EQ(items(skipped).size(), 1u);
    EXPECT_EQ(skipped.warnings().size(), 1u);
}

TEST_F(CompanionServer, ParentWithoutPairRecordIsNotAskedToPair) {
    auto phone = phoneWithWatches({FakeDevice::watch(kWatchUDID, 10)});
    phone.hasPairRecord = false;
    usbmuxd_->addDevice(phone);
    const auto result = run(kWexIMDRunnerCompanion, {kPhoneUDID, "1"});
    EXPECT_EQ(result.process.exitStatus, 256 - 29);
    ASSERT_TRUE(result.error());
    EXPECT_EQ(result.error()->domain, kIMDLockdownErrorDomain);
    EXPECT_EQ(result.error()->failureReason(), "Missing pairing record.");
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "Pair"), 0);
    EXPECT_EQ(usbmuxd_->count(kPhoneUDID, "QueryType"), 0);
}

} // namespace
} // namespace WexIMD::Testing
