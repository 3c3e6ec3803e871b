// The companion replies of a paired iPhone: battery updates, device updates
// and the diagnostics of each item's battery properties.

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/CompanionUpdates.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using State = CompanionBatteryDiagnostics::PropertyState;

const WexBase::Date kRefreshedAt{700000000};

Value watchItem(const std::string& udid, ReplyDictionary battery, ReplyDictionary statuses = {}) {
    ReplyDictionary item{{"UDID", udid},
                         {"DeviceName", "Watch"},
                         {"BluetoothAddress", "a0:b1:c2:d3:e4:02"},
                         {"WiFiAddress", "a0:b1:c2:d3:e4:01"},
                         {"DeviceClass", "Watch"},
                         {"ProductType", "Watch6,1"},
                         {"HardwareModel", "N157bAP"},
                         {"SerialNumber", "W00FAKESERIAL"},
                         {"PairingState", 4},
                         {"Battery", Value(std::move(battery))}};
    if (!statuses.empty()) item.set("CompanionPropertyStatuses", Value(std::move(statuses)));
    return Value(std::move(item));
}

ReplyDictionary devices(Value::Array items) { return {{"Devices", Value(std::move(items))}}; }

std::vector<State> states(const CompanionBatteryDiagnostics& diagnostics) {
    std::vector<State> result;
    for (const auto& property : diagnostics.properties) result.push_back(property.state);
    return result;
}

TEST(CompanionUpdates, BatteryUpdatesInReplyOrderWithInitialResolution) {
    const auto parse = CompanionBatteryUpdate::list(devices({
        watchItem("W-1", {{"BatteryCurrentCapacity", 40}, {"BatteryIsCharging", false}}),
        watchItem("W-2", {{"BatteryCurrentCapacity", 80}, {"ExternalConnected", true}}),
    }));
    EXPECT_TRUE(parse.failures.empty());
    ASSERT_EQ(parse.updates.size(), 2u);
    EXPECT_EQ(parse.updates[0].id, "W-1");
    EXPECT_DOUBLE_EQ(parse.updates[0].battery.level.value(), 0.4);
    EXPECT_EQ(parse.updates[1].id, "W-2");
    EXPECT_EQ(parse.updates[1].battery.chargeStateResolutionReason,
              MobileDeviceBattery::ChargeStateResolutionReason::reportedExternalPower);
    EXPECT_TRUE(CompanionBatteryUpdate::list(devices({})).updates.empty());
    EXPECT_EQ(thrownText([] { CompanionBatteryUpdate::list({}); }), missing("Devices"));
    EXPECT_EQ(thrownText([] { CompanionDeviceUpdate::list({}, "P", kRefreshedAt); }), missing("Devices"));
}

// One Watch whose battery cannot be read must not lose the others: it is
// reported as a failure of its own, with its diagnostics and short UDID.
TEST(CompanionUpdates, AnUnreadableItemIsReportedAloneAndTheOthersKept) {
    const auto reply = devices({
        watchItem("W-1", {{"BatteryCurrentCapacity", 40}}),
        watchItem("00008301-0A0B0C0D0E0F1011", {{"BatteryIsCharging", true}}, {{"BatteryCurrentCapacity", "unsupported"}}),
        Value(ReplyDictionary{{"Battery", Value(ReplyDictionary{})}}),
        watchItem("W-3", {{"BatteryCurrentCapacity", 90}}),
    });
    const auto batteries = CompanionBatteryUpdate::list(reply);
    ASSERT_EQ(batteries.updates.size(), 2u);
    EXPECT_EQ(batteries.updates[0].id, "W-1");
    EXPECT_EQ(batteries.updates[1].id, "W-3");
    ASSERT_EQ(batteries.failures.size(), 2u);
    const auto& bad = batteries.failures[0];
    EXPECT_EQ(bad.index, 1u);
    EXPECT_EQ(bad.udid, "00008301-0A0B0C0D0E0F1011");
    EXPECT_EQ(states(bad.diagnostics)[0], State::unsupported);
    EXPECT_EQ(bad.description(), "Companion item 1 (0A0B0C0D0E0F1011): " + missing("BatteryCurrentCapacity"));
    EXPECT_EQ(batteries.failures[1].description(), "Companion item 2 (no UDID): " + missing("UDID"));

    const auto watches = CompanionDeviceUpdate::devices(reply, "P-1", kRefreshedAt);
    ASSERT_EQ(watches.updates.size(), 2u);
    EXPECT_EQ(watches.failures.size(), 2u);
    EXPECT_EQ(watches.updates[1].id, "W-3");
}

TEST(CompanionUpdates, DeviceUpdatesAreCompanionRecordsOfTheParent) {
    const auto parse = CompanionDeviceUpdate::list(devices({watchItem("W-1", {{"BatteryCurrentCapacity", 55}})}),
                                                   "PARENT-UDID", kRefreshedAt);
    ASSERT_EQ(parse.updates.size(), 1u);
    const auto& watch = parse.updates[0].device;
    EXPECT_EQ(watch.id, "W-1");
    EXPECT_EQ(watch.connectionType, MobileDeviceConnectionType::companion);
    EXPECT_EQ(watch.companionParentUDID, "PARENT-UDID");
    EXPECT_EQ(watch.lastUpdatedAt, kRefreshedAt);
    EXPECT_TRUE(watch.wirelessConnectionEnabled);
    EXPECT_TRUE(watch.isCompanionDevice());
    EXPECT_EQ(states(parse.updates[0].diagnostics),
              (std::vector<State>{State::present, State::missing, State::missing, State::missing}));
}

TEST(CompanionUpdates, DiagnosticsJudgeEachProperty) {
    const struct {
        const char* name;
        ReplyDictionary battery;
        ReplyDictionary statuses;
        std::string description;
    } cases[] = {
        {"read normally", {{"BatteryCurrentCapacity", 80}, {"BatteryIsCharging", true}, {"ExternalConnected", "no"},
                           {"FullyCharged", false}}, {},
         "BatteryCurrentCapacity{present=true,state=present,value=80},BatteryIsCharging{present=true,state=present,"
         "value=1},ExternalConnected{present=true,state=explicitFalse,value=no},FullyCharged{present=true,state="
         "explicitFalse,value=0}"},
        {"unsupported wins over a value", {{"ExternalConnected", true}},
         {{"ExternalConnected", "unsupported"}, {"FullyCharged", "present"}},
         "BatteryCurrentCapacity{present=false,state=missing,value=<nil>},BatteryIsCharging{present=false,state="
         "missing,value=<nil>},ExternalConnected{present=true,state=unsupported,value=1},FullyCharged{present=false,"
         "state=missing,value=<nil>}"},
        {"malformed values are redacted", {{"BatteryCurrentCapacity", "80.5"}, {"FullyCharged", "maybe"},
                                           {"BatteryIsCharging", "YES"}, {"ExternalConnected", ""}}, {},
         "BatteryCurrentCapacity{present=true,state=malformed,value=<redacted>},BatteryIsCharging{present=true,state="
         "present,value=yes},ExternalConnected{present=true,state=malformed,value=<redacted>},FullyCharged{present="
         "true,state=malformed,value=<redacted>}"},
        {"decimal text shown as a number", {{"BatteryCurrentCapacity", "080"}}, {},
         "BatteryCurrentCapacity{present=true,state=present,value=80},BatteryIsCharging{present=false,state=missing,"
         "value=<nil>},ExternalConnected{present=false,state=missing,value=<nil>},FullyCharged{present=false,state="
         "missing,value=<nil>}"},
    };
    for (const auto& c : cases) {
        ReplyDictionary item{{"Battery", Value(c.battery)}};
        if (!c.statuses.empty()) item.set("CompanionPropertyStatuses", Value(c.statuses));
        EXPECT_EQ(CompanionBatteryDiagnostics::fromResponse(item).description(), c.description) << c.name;
    }
    // No battery at all; statuses of the wrong shape are ignored.
    const auto bare = CompanionBatteryDiagnostics::fromResponse(
        {{"Battery", "none"}, {"CompanionPropertyStatuses", Value(ReplyDictionary{{"FullyCharged", 1}})}});
    EXPECT_EQ(states(bare), (std::vector<State>(4, State::missing)));
    EXPECT_EQ(propertyStateFromRawValue("explicitFalse"), State::explicitFalse);
    EXPECT_EQ(propertyStateFromRawValue("Missing"), std::nullopt);
}

} // namespace
} // namespace WexIMDClient
