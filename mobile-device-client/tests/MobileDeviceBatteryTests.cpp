// Battery readings from reply dictionaries, and resolving their charge state
// against the battery stored before.

#include "ReplyTestSupport.hpp"

#include "mobile-device-client/Device/MobileDeviceBattery.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using WexBase::Value;
using Battery = MobileDeviceBattery;
using Resolution = Battery::ChargeStateResolution;
using Reason = Battery::ChargeStateResolutionReason;

TEST(MobileDeviceBattery, ReadsLevelFlagsAndFullCharge) {
    const struct {
        ReplyDictionary info;
        double level;
        bool charging, pluggedIn, fullyCharged;
        Resolution resolution;
        Reason reason;
    } cases[] = {
        {{{"BatteryCurrentCapacity", 57}, {"BatteryIsCharging", true}, {"ExternalConnected", true}},
         0.57, true, true, false, Resolution::reported, Reason::reportedCharging},
        {{{"BatteryCurrentCapacity", 100}}, 1.0, false, false, true, Resolution::unavailable, Reason::stateUnavailable},
        {{{"BatteryCurrentCapacity", 120}}, 1.2, false, false, true, Resolution::unavailable, Reason::stateUnavailable},
        {{{"BatteryCurrentCapacity", "85"}, {"FullyCharged", "yes"}},
         0.85, false, false, true, Resolution::unavailable, Reason::stateUnavailable},
        {{{"BatteryCurrentCapacity", 40}, {"BatteryIsCharging", "YES"}, {"ExternalConnected", 0}},
         0.40, true, false, false, Resolution::reported, Reason::reportedCharging},
        {{{"BatteryCurrentCapacity", 40}, {"ExternalConnected", true}, {"BatteryIsCharging", "maybe"}},
         0.40, false, true, false, Resolution::reported, Reason::reportedExternalPower},
        {{{"BatteryCurrentCapacity", 40}, {"ExternalConnected", false}},
         0.40, false, false, false, Resolution::reported, Reason::reportedDisconnected},
        {{{"BatteryCurrentCapacity", 40}, {"BatteryIsCharging", false}},
         0.40, false, false, false, Resolution::reported, Reason::reportedNotCharging},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Value(c.info).description());
        const auto battery = Battery::fromBatteryInfo(c.info);
        EXPECT_DOUBLE_EQ(battery.level.value(), c.level);
        EXPECT_EQ(battery.charging, c.charging);
        EXPECT_EQ(battery.pluggedIn, c.pluggedIn);
        EXPECT_EQ(battery.fullyCharged, c.fullyCharged);
        EXPECT_EQ(battery.chargeStateResolution, c.resolution);
        EXPECT_EQ(battery.chargeStateResolutionReason, c.reason);
        EXPECT_FALSE(battery.isStale());
    }
}

TEST(MobileDeviceBattery, UnreadableCapacityFailsTheReading) {
    EXPECT_EQ(thrownText([] { Battery::fromBatteryInfo({}); }), missing("BatteryCurrentCapacity"));
    EXPECT_EQ(thrownText([] { Battery::fromBatteryInfo({{"BatteryCurrentCapacity", "85%"}}); }),
              "Can't convert from string \"85%\" to Int64.");
    EXPECT_EQ(thrownText([] { Battery::fromBatteryInfo({{"BatteryCurrentCapacity", Value(Value::Array{})}}); }),
              invalid("BatteryCurrentCapacity", "Int64"));
}

Battery reading(double level, std::optional<bool> charging, std::optional<bool> pluggedIn) {
    Battery battery{.level = level, .reportedCharging = charging, .reportedPluggedIn = pluggedIn};
    return battery.resolvingChargeState(std::nullopt);
}

Battery stored(double level, bool charging, bool pluggedIn, std::optional<Resolution> resolution) {
    return Battery{.level = level, .charging = charging, .pluggedIn = pluggedIn, .chargeStateResolution = resolution};
}

TEST(MobileDeviceBattery, ResolutionRulesApplyInOrder) {
    const auto chargingBefore = stored(0.50, true, true, Resolution::reported);
    const struct {
        const char* name;
        Battery next;
        std::optional<Battery> previous;
        bool charging, pluggedIn;
        Resolution resolution;
        Reason reason;
    } cases[] = {
        {"rising level keeps the powered state over a not-charging report", reading(0.55, false, std::nullopt),
         chargingBefore, true, true, Resolution::preservedPrevious, Reason::risingLevelPreservedPoweredState},
        {"equal level does not", reading(0.50, false, std::nullopt), chargingBefore, false, false, Resolution::reported,
         Reason::reportedNotCharging},
        {"rising level keeps charging over an external-power report", reading(0.60, std::nullopt, true),
         stored(0.50, true, false, Resolution::reported), true, true, Resolution::preservedPrevious,
         Reason::risingLevelPreservedPoweredState},
        {"explicit unplugging wins over a rising level", reading(0.60, std::nullopt, false), chargingBefore, false,
         false, Resolution::reported, Reason::reportedDisconnected},
        {"charging report wins over everything", reading(0.10, true, false), chargingBefore, true, false,
         Resolution::reported, Reason::reportedCharging},
        {"nothing reported keeps a reported powered state once", reading(0.40, std::nullopt, std::nullopt),
         chargingBefore, true, true, Resolution::preservedPrevious, Reason::uncertainStatePreservedOnce},
        {"an absent resolution counts as not preserved", reading(0.40, std::nullopt, std::nullopt),
         stored(0.50, false, true, std::nullopt), false, true, Resolution::preservedPrevious,
         Reason::uncertainStatePreservedOnce},
        {"but not a preserved one", reading(0.40, std::nullopt, std::nullopt),
         stored(0.50, true, true, Resolution::preservedPrevious), false, false, Resolution::unavailable,
         Reason::stateUnavailable},
        {"an unpowered previous state is never carried", reading(0.60, std::nullopt, std::nullopt),
         stored(0.50, false, false, Resolution::reported), false, false, Resolution::unavailable,
         Reason::stateUnavailable},
        {"no previous battery", reading(0.60, std::nullopt, std::nullopt), std::nullopt, false, false,
         Resolution::unavailable, Reason::stateUnavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolved = c.next.resolvingChargeState(c.previous);
        EXPECT_EQ(resolved.charging, c.charging);
        EXPECT_EQ(resolved.pluggedIn, c.pluggedIn);
        EXPECT_EQ(resolved.chargeStateResolution, c.resolution);
        EXPECT_EQ(resolved.chargeStateResolutionReason, c.reason);
        EXPECT_EQ(resolved.level, c.next.level);
        EXPECT_EQ(resolved.reportedCharging, c.next.reportedCharging);
        EXPECT_EQ(resolved.reportedPluggedIn, c.next.reportedPluggedIn);
    }
}

TEST(MobileDeviceBattery, UncertainStateIsCarriedAtMostOnceInARow) {
    const auto first = reading(0.40, std::nullopt, std::nullopt).resolvingChargeState(stored(0.5, true, true, Resolution::reported));
    ASSERT_EQ(first.chargeStateResolutionReason, Reason::uncertainStatePreservedOnce);
    const auto second = reading(0.40, std::nullopt, std::nullopt).resolvingChargeState(first);
    EXPECT_EQ(second.chargeStateResolution, Resolution::unavailable);
    EXPECT_FALSE(second.charging);
    // A rising level carries it again and again.
    const auto rising = reading(0.45, false, std::nullopt).resolvingChargeState(first);
    EXPECT_EQ(rising.chargeStateResolutionReason, Reason::risingLevelPreservedPoweredState);
    EXPECT_EQ(reading(0.50, false, std::nullopt).resolvingChargeState(rising).chargeStateResolutionReason,
              Reason::risingLevelPreservedPoweredState);
}

TEST(MobileDeviceBattery, KeyedFormLeavesAbsentFieldsOutAndRefusesUnknownTexts) {
    const auto battery = Battery::fromBatteryInfo({{"BatteryCurrentCapacity", 30}});
    const Value coded = WexFoundation::Coding::toValue(battery);
    EXPECT_EQ(coded, Value(ReplyDictionary{{"level", 0.3},
                                           {"charging", false},
                                           {"pluggedIn", false},
                                           {"fullyCharged", false},
                                           {"chargeStateResolution", "unavailable"},
                                           {"chargeStateResolutionReason", "stateUnavailable"}}));

    auto stale = battery;
    stale.staleSince = WexBase::Date{1000.5};
    stale.reportedCharging = false;
    const auto bytes = WexFoundation::Coding::toPropertyList(stale, WexBase::PropertyListFormat::binary);
    const auto back = WexFoundation::Coding::fromPropertyList<Battery>(bytes);
    EXPECT_EQ(back, stale);
    EXPECT_TRUE(back.isStale());
    EXPECT_EQ(std::hash<Battery>{}(back), std::hash<Battery>{}(stale));

    auto corrupt = coded;
    corrupt.dictionaryValue()->set("chargeStateResolution", "Reported");
    EXPECT_THROW(WexFoundation::Coding::fromValue<Battery>(corrupt), WexFoundation::Coding::DecodingError);
    auto incomplete = coded;
    incomplete.dictionaryValue()->remove("fullyCharged");
    EXPECT_THROW(WexFoundation::Coding::fromValue<Battery>(incomplete), WexFoundation::Coding::DecodingError);
}

} // namespace
} // namespace WexIMDClient
