#pragma once

// The Spatial Audio mode for stereo and for multichannel audio, each possibly
// unset. Keyed form: "stereo" and "multichannel", each written only when set,
// as the mode's integer raw value; a missing key or a null reads as unset.
// Its empty placeholder is `empty` (both unset).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Coding/ProvidesEmptyPlaceholder.hpp"
#include "WexFoundation/Device/SpatialAudioMode.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct SpatialAudioSettings {
    std::optional<SpatialAudioMode> stereo{};
    std::optional<SpatialAudioMode> multichannel{};

    static const SpatialAudioSettings empty;

    // "Stereo: Off / Multichannel: Head Tracked"; an unset mode reads "?".
    std::string description() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static SpatialAudioSettings decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const SpatialAudioSettings&, const SpatialAudioSettings&) = default;
};

inline constexpr SpatialAudioSettings SpatialAudioSettings::empty{};

template <>
struct ProvidesEmptyPlaceholder<SpatialAudioSettings> {
    static SpatialAudioSettings emptyPlaceholder() { return SpatialAudioSettings::empty; }
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::SpatialAudioSettings> {
    std::size_t operator()(const WexFoundation::SpatialAudioSettings& settings) const noexcept;
};
