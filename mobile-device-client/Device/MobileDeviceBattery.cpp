#include "mobile-device-client/Device/MobileDeviceBattery.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <cstdint>

namespace WexIMDClient {

namespace Coding = WexFoundation::Coding;
using Resolution = MobileDeviceBattery::ChargeStateResolution;
using Reason = MobileDeviceBattery::ChargeStateResolutionReason;

namespace {

std::optional<bool> readFlag(const ReplyDictionary& dictionary, const char* key) {
    try {
        return readBool(dictionary, key);
    } catch (const ReplyError&) {
        return std::nullopt;
    }
}

struct Resolved {
    bool charging;
    bool pluggedIn;
    Resolution resolution;
    Reason reason;
};

// The rules in the order they are tried; the first that applies decides.
// Rule 2 (an explicit "not plugged in") wins over rule 3 (a rising level keeps
// the previous powered state); rule 3 comes before rules 4 and 5; rule 6
// carries a powered state over at most once in a row.
Resolved resolve(const MobileDeviceBattery& n, const std::optional<MobileDeviceBattery>& p) {
    if (n.reportedCharging == true) {
        return {true, n.reportedPluggedIn != false, Resolution::reported, Reason::reportedCharging};
    }
    if (n.reportedPluggedIn == false) return {false, false, Resolution::reported, Reason::reportedDisconnected};
    if (p && n.level.value() > p->level.value() && (p->charging || p->pluggedIn)) {
        return {p->charging, n.reportedPluggedIn.value_or(p->pluggedIn), Resolution::preservedPrevious,
                Reason::risingLevelPreservedPoweredState};
    }
    if (n.reportedPluggedIn == true) return {false, true, Resolution::reported, Reason::reportedExternalPower};
    if (n.reportedCharging == false) return {false, false, Resolution::reported, Reason::reportedNotCharging};
    if (p && (p->charging || p->pluggedIn) && p->chargeStateResolution != Resolution::preservedPrevious) {
        return {p->charging, p->pluggedIn, Resolution::preservedPrevious, Reason::uncertainStatePreservedOnce};
    }
    return {false, false, Resolution::unavailable, Reason::stateUnavailable};
}

MobileDeviceBattery withResolution(MobileDeviceBattery battery, const Resolved& resolved) {
    battery.charging = resolved.charging;
    battery.pluggedIn = resolved.pluggedIn;
    battery.chargeStateResolution = resolved.resolution;
    battery.chargeStateResolutionReason = resolved.reason;
    return battery;
}

} // namespace

MobileDeviceBattery MobileDeviceBattery::fromBatteryInfo(const ReplyDictionary& batteryInfo) {
    MobileDeviceBattery battery;
    battery.level = static_cast<double>(readNumber<std::int64_t>(batteryInfo, WexIMD::kIMDBatteryCurrentCapacity)) / 100.0;
    battery.reportedCharging = readFlag(batteryInfo, WexIMD::kIMDBatteryIsCharging);
    battery.reportedPluggedIn = readFlag(batteryInfo, WexIMD::kIMDExternalConnected);
    battery = withResolution(battery, resolve(battery, std::nullopt));
    battery.fullyCharged = readFlag(batteryInfo, WexIMD::kIMDFullyCharged).value_or(battery.level.value() >= 1.0);
    return battery;
}

MobileDeviceBattery MobileDeviceBattery::resolvingChargeState(const std::optional<MobileDeviceBattery>& previous) const {
    return withResolution(*this, resolve(*this, previous));
}

} // namespace WexIMDClient

template <>
struct WexFoundation::Coding::RecordFields<WexIMDClient::MobileDeviceBattery> {
    using R = WexIMDClient::MobileDeviceBattery;
    static constexpr auto table = fields(
        field("level", &R::level),
        field("charging", &R::charging),
        field("pluggedIn", &R::pluggedIn),
        field("fullyCharged", &R::fullyCharged),
        field("reportedCharging", &R::reportedCharging),
        field("reportedPluggedIn", &R::reportedPluggedIn),
        field("chargeStateResolution", &R::chargeStateResolution),
        field("chargeStateResolutionReason", &R::chargeStateResolutionReason),
        field("staleSince", &R::staleSince));
};

namespace WexIMDClient {

void MobileDeviceBattery::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

MobileDeviceBattery MobileDeviceBattery::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<MobileDeviceBattery>(decoder);
}

} // namespace WexIMDClient

std::size_t std::hash<WexIMDClient::MobileDeviceBattery>::operator()(
    const WexIMDClient::MobileDeviceBattery& battery) const noexcept {
    return WexFoundation::Coding::hashFields(battery);
}
