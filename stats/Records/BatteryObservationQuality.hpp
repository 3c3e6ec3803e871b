#pragma once

// How far a battery observation's level can be trusted, and why it was taken:
// an option set over a signed 32-bit raw value. Any raw value is kept,
// unnamed bits included; equality, hashing and coding (one integer) are those
// of the raw value.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/OptionSet.hpp"

#include <cstdint>
#include <functional>

namespace WexStats {

struct BatteryObservationQuality : WexFoundation::OptionSet<BatteryObservationQuality, std::int32_t> {
    using OptionSet::OptionSet;

    static const BatteryObservationQuality stale;
    static const BatteryObservationQuality unsupportedTransport;
    static const BatteryObservationQuality suspectZero;
    static const BatteryObservationQuality heartbeat;

    // None of stale, unsupportedTransport and suspectZero is set; heartbeat does not count.
    constexpr bool isReliableLevel() const { return (rawValue & 7) == 0; }

    void encode(WexFoundation::Coding::Encoder& encoder) const;
    static BatteryObservationQuality decode(WexFoundation::Coding::Decoder& decoder);
};

inline constexpr BatteryObservationQuality BatteryObservationQuality::stale{1};
inline constexpr BatteryObservationQuality BatteryObservationQuality::unsupportedTransport{2};
inline constexpr BatteryObservationQuality BatteryObservationQuality::suspectZero{4};
inline constexpr BatteryObservationQuality BatteryObservationQuality::heartbeat{8};

} // namespace WexStats

template <>
struct std::hash<WexStats::BatteryObservationQuality> {
    std::size_t operator()(const WexStats::BatteryObservationQuality& quality) const noexcept {
        return std::hash<std::int32_t>{}(quality.rawValue);
    }
};
