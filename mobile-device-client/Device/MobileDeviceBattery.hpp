#pragma once

// The battery reading of one iPhone, iPad or Watch: the level, the charging
// and external-power flags as the device reported them (each may be absent),
// and the resolved state (charging, pluggedIn) with how and by which rule it
// was reached.
//
// Keyed form: "level", "charging", "pluggedIn", "fullyCharged" (required),
// then "reportedCharging", "reportedPluggedIn", "chargeStateResolution",
// "chargeStateResolutionReason", "staleSince" only when present; the
// enumerations as their raw texts (a text naming no case fails decoding).

#include "mobile-device-client/Replies/ReplyReading.hpp"
#include "WexFoundation/Base.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"

#include <cstddef>
#include <functional>
#include <optional>

namespace WexIMDClient {

struct MobileDeviceBattery {
    enum class ChargeStateResolution { reported, preservedPrevious, unavailable };
    enum class ChargeStateResolutionReason {
        reportedCharging,
        reportedDisconnected,
        risingLevelPreservedPoweredState,
        reportedExternalPower,
        reportedNotCharging,
        uncertainStatePreservedOnce,
        stateUnavailable,
    };

    // The reported capacity percentage / 100, not clamped (120 gives 1.2).
    WexFoundation::FiniteDouble level;
    bool charging = false;
    bool pluggedIn = false;
    bool fullyCharged = false;
    std::optional<bool> reportedCharging{};
    std::optional<bool> reportedPluggedIn{};
    std::optional<ChargeStateResolution> chargeStateResolution{};
    std::optional<ChargeStateResolutionReason> chargeStateResolutionReason{};
    // Set by the controller on a stored reading that has grown old.
    std::optional<WexFoundation::Date> staleSince{};

    bool isStale() const { return staleSince.has_value(); }

    // Reads a reply's "Battery" dictionary: "BatteryCurrentCapacity" (required,
    // readNumber; its ReplyError is thrown unchanged), "BatteryIsCharging" and
    // "ExternalConnected" (readBool; unreadable means not reported),
    // "FullyCharged" (readBool; unreadable means level >= 1). The state is
    // resolved from the two reported flags alone.
    static MobileDeviceBattery fromBatteryInfo(const ReplyDictionary& batteryInfo);

    // This reading with charging, pluggedIn and the resolution decided again
    // against the battery stored before (see the .cpp for the rules); every
    // other field is kept. Never fails.
    MobileDeviceBattery resolvingChargeState(const std::optional<MobileDeviceBattery>& previous) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static MobileDeviceBattery decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const MobileDeviceBattery&, const MobileDeviceBattery&) = default;
};

} // namespace WexIMDClient

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDeviceBattery::ChargeStateResolution> {
    using R = WexIMDClient::MobileDeviceBattery::ChargeStateResolution;
    static constexpr std::string_view typeName = "ChargeStateResolution";
    static constexpr EnumCase<R, std::string_view> cases[] = {{R::reported, "reported", "reported"},
                                                              {R::preservedPrevious, "preservedPrevious", "preservedPrevious"},
                                                              {R::unavailable, "unavailable", "unavailable"}};
};

template <>
struct WexFoundation::EnumTraits<WexIMDClient::MobileDeviceBattery::ChargeStateResolutionReason> {
    using R = WexIMDClient::MobileDeviceBattery::ChargeStateResolutionReason;
    static constexpr std::string_view typeName = "ChargeStateResolutionReason";
    static constexpr EnumCase<R, std::string_view> cases[] = {
        {R::reportedCharging, "reportedCharging", "reportedCharging"},
        {R::reportedDisconnected, "reportedDisconnected", "reportedDisconnected"},
        {R::risingLevelPreservedPoweredState, "risingLevelPreservedPoweredState", "risingLevelPreservedPoweredState"},
        {R::reportedExternalPower, "reportedExternalPower", "reportedExternalPower"},
        {R::reportedNotCharging, "reportedNotCharging", "reportedNotCharging"},
        {R::uncertainStatePreservedOnce, "uncertainStatePreservedOnce", "uncertainStatePreservedOnce"},
        {R::stateUnavailable, "stateUnavailable", "stateUnavailable"}};
};

template <>
struct std::hash<WexIMDClient::MobileDeviceBattery> {
    std::size_t operator()(const WexIMDClient::MobileDeviceBattery& battery) const noexcept;
};
