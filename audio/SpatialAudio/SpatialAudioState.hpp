#pragma once

// What the current output reports about Spatial Audio, as one value: the
// playing content's codec (with the system's name of it, when the maker
// looked one up) and channel count, the settings in force and the playing
// process, with the mode that applies to that content (the stereo mode up to
// two channels, else the multichannel one).
//
//   SpatialAudioState state(fourCharCode("qaac"), 2, settings, 501);
//   state.description();   // "Stereo - 2 channels - Stereo: Fixed / Multichannel: Head Tracked"

#include "audio/SpatialAudio/WCCodecType.hpp"

#include "WexFoundation/Device/SpatialAudioSettings.hpp"
#include "WexFoundation/Device/UnifiedSpatialAudioMode.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexAudio {

struct SpatialAudioState {
    SpatialAudioState(platform::audio::FourCharCode rawCodec, std::int64_t channelCount,
                      WexFoundation::SpatialAudioSettings settings, std::int32_t processIdentifier,
                      std::optional<std::string> systemCodecName = std::nullopt);

    // Codec 0, no channels, empty settings, process -1.
    static const SpatialAudioState& empty();

    platform::audio::FourCharCode rawCodec = 0;
    std::int64_t channelCount = 0;
    bool isMultichannel = false;
    WexFoundation::SpatialAudioSettings settings;
    std::int32_t processIdentifier = -1;
    // The system's name of the codec (SystemCodecDescriptionFetcher); none when it has none.
    std::optional<std::string> systemCodecName;
    std::optional<WexFoundation::SpatialAudioMode> activeMode;
    WexFoundation::UnifiedSpatialAudioMode unifiedMode = WexFoundation::UnifiedSpatialAudioMode::stereoOff;

    WCCodecType codec() const { return WCCodecType{rawCodec}; }
    bool isSpatialAudioAvailable() const { return rawCodec != 0; }
    // The system's codec name, else the built-in one.
    std::optional<std::string> codecName() const;
    // "Stereo", "Stereo (Lossless)", "Multichannel", "Multichannel (Lossless)"
    // or "Dolby Atmos" (localized); nothing for the codec '****'.
    std::optional<std::string> contentDescription() const;
    // "<content or codec> - <n> channels - <settings>".
    std::string description() const;

    friend bool operator==(const SpatialAudioState&, const SpatialAudioState&) = default;
};

// The picker's stand-in when nothing plays: multichannelOff.
inline constexpr WexFoundation::UnifiedSpatialAudioMode kUnifiedSpatialAudioModePlaceholder =
    WexFoundation::UnifiedSpatialAudioMode::multichannelOff;

// The unified mode of a mode in a format; off and absent are both off.
WexFoundation::UnifiedSpatialAudioMode unifiedSpatialAudioMode(std::optional<WexFoundation::SpatialAudioMode> mode,
                                                               bool isMultichannel);

// The choices offered for the state: head tracked, fixed, off in its format;
// only the placeholder when nothing plays.
std::vector<WexFoundation::UnifiedSpatialAudioMode> pickerOptions(const SpatialAudioState& state);

// The settings of the output device's values: off when the enable byte, read
// as a signed byte, is 0 or less; else head tracked or fixed. Each flag says
// whether its format gets the mode.
WexFoundation::SpatialAudioSettings settingsFromDeviceValues(bool multichannel, bool stereo, std::uint8_t enable,
                                                             bool headTracking);

// The 8-byte device value: the process identifier little-endian, then 1 for
// head tracking, then 1 unless off, then two zero bytes.
std::array<std::uint8_t, 8> deviceValue(WexFoundation::SpatialAudioMode mode, std::uint32_t processIdentifier);

} // namespace WexAudio

template <>
struct std::hash<WexAudio::SpatialAudioState> {
    std::size_t operator()(const WexAudio::SpatialAudioState& state) const noexcept;
};
