#pragma once

// The state flags a headset advertises: an option set over a signed 64-bit
// raw value. Any raw value is valid (unnamed bits are carried along);
// equality, hashing and coding (a single integer) are those of the raw value.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/OptionSet.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

struct HeadsetStatus : OptionSet<HeadsetStatus, std::int64_t> {
    using OptionSet::OptionSet;

    static const HeadsetStatus utpConnected;
    static const HeadsetStatus primaryInCase;
    static const HeadsetStatus primaryInEar;
    static const HeadsetStatus airplane;
    static const HeadsetStatus secondaryInCase;
    static const HeadsetStatus secondaryInEar;
    static const HeadsetStatus secondaryAirplane;
    static const HeadsetStatus secondary;
    static const HeadsetStatus primary;
    static const HeadsetStatus outOfBoxMode;
    static const HeadsetStatus showStatus;

    // The names of the set flags in bit order, joined by ", " ("utp, primaryInEar, primary").
    std::string debugDescription() const;
    // The codes of the set flags, primary and secondary first, joined by "|" ("P|U|PE").
    std::string veryShortDebugDescription() const;

    void encode(Coding::Encoder& encoder) const;
    static HeadsetStatus decode(Coding::Decoder& decoder);
};

inline constexpr HeadsetStatus HeadsetStatus::utpConnected{0x1};
inline constexpr HeadsetStatus HeadsetStatus::primaryInCase{0x2};
inline constexpr HeadsetStatus HeadsetStatus::primaryInEar{0x4};
inline constexpr HeadsetStatus HeadsetStatus::airplane{0x8};
inline constexpr HeadsetStatus HeadsetStatus::secondaryInCase{0x10};
inline constexpr HeadsetStatus HeadsetStatus::secondaryInEar{0x20};
inline constexpr HeadsetStatus HeadsetStatus::secondaryAirplane{0x40};
inline constexpr HeadsetStatus HeadsetStatus::secondary{0x80};
inline constexpr HeadsetStatus HeadsetStatus::primary{0x100};
inline constexpr HeadsetStatus HeadsetStatus::outOfBoxMode{0x200};
inline constexpr HeadsetStatus HeadsetStatus::showStatus{0x400};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::HeadsetStatus> {
    std::size_t operator()(WexFoundation::HeadsetStatus status) const noexcept {
        return std::hash<std::int64_t>{}(status.rawValue);
    }
};
