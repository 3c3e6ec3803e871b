#pragma once

// The two 32-bit capability words a Dovez or Beats headset reports over
// Bluetooth Classic, as option sets. Any bits are valid (unnamed ones are
// carried along and not described); equality, hashing and coding (one
// unsigned 32-bit number) are those of the raw value.
//
// description() names the set members, sorted as a file browser sorts
// (LodoFoundation::localizedStandardCompare) and joined by ", ": the feature
// word 0x30003 reads "ANC, Charging Case, In-Ear Detection, Transparency".

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/OptionSet.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace WexFoundation {

struct DovezHeadsetFeatureBitMask : OptionSet<DovezHeadsetFeatureBitMask, std::uint32_t> {
    using OptionSet::OptionSet;

    static const DovezHeadsetFeatureBitMask chargingCase;
    static const DovezHeadsetFeatureBitMask inEarDetection;
    static const DovezHeadsetFeatureBitMask micSelection;
    static const DovezHeadsetFeatureBitMask microphone;
    static const DovezHeadsetFeatureBitMask doubleTap;
    static const DovezHeadsetFeatureBitMask onHeadDetection;
    static const DovezHeadsetFeatureBitMask ANC;
    static const DovezHeadsetFeatureBitMask transparency;

    std::string description() const;

    void encode(Coding::Encoder& encoder) const;
    static DovezHeadsetFeatureBitMask decode(Coding::Decoder& decoder);
};

inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::chargingCase{0x1};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::inEarDetection{0x2};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::micSelection{0x8};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::microphone{0x40};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::doubleTap{0x4000};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::onHeadDetection{0x8000};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::ANC{0x10000};
inline constexpr DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::transparency{0x20000};

struct DovezHeadsetExtendedFeatureBitMask : OptionSet<DovezHeadsetExtendedFeatureBitMask, std::uint32_t> {
    using OptionSet::OptionSet;

    static const DovezHeadsetExtendedFeatureBitMask smartRouting;
    static const DovezHeadsetExtendedFeatureBitMask pressAndHold;
    static const DovezHeadsetExtendedFeatureBitMask spatialAudio;
    static const DovezHeadsetExtendedFeatureBitMask clickHold;
    static const DovezHeadsetExtendedFeatureBitMask volumeKnob;
    static const DovezHeadsetExtendedFeatureBitMask stemSwipe;
    static const DovezHeadsetExtendedFeatureBitMask adaptiveMode;

    std::string description() const;

    void encode(Coding::Encoder& encoder) const;
    static DovezHeadsetExtendedFeatureBitMask decode(Coding::Decoder& decoder);
};

inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::smartRouting{0x1};
inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::pressAndHold{0x2};
inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::spatialAudio{0x8};
inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::clickHold{0x100};
inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::volumeKnob{0x400};
inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::stemSwipe{0x800};
inline constexpr DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::adaptiveMode{0x80000};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DovezHeadsetFeatureBitMask> {
    std::size_t operator()(WexFoundation::DovezHeadsetFeatureBitMask mask) const noexcept {
        return std::hash<std::uint32_t>{}(mask.rawValue);
    }
};

template <>
struct std::hash<WexFoundation::DovezHeadsetExtendedFeatureBitMask> {
    std::size_t operator()(WexFoundation::DovezHeadsetExtendedFeatureBitMask mask) const noexcept {
        return std::hash<std::uint32_t>{}(mask.rawValue);
    }
};
