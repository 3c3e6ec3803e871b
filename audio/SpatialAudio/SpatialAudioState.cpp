/*
 * Describes the audio now playing and the spatial mode that applies to it. The constructor derives
 * the active and unified modes from the channel count and settings, and the text and picker
 * functions work from the stored result. More than two channels counts as multichannel throughout.
 * Two free functions convert between modes and the values exchanged with a device.
 */
#include "audio/SpatialAudio/SpatialAudioState.hpp"

#include "audio/SpatialAudio/AudioLocalizedStrings.hpp"

#include "WexFoundation/Records/Hasher.hpp"

#include <fmt/format.h>

namespace WexAudio {

using WexFoundation::SpatialAudioMode;
using WexFoundation::UnifiedSpatialAudioMode;

// Two channels pick settings.stereo, six pick settings.multichannel. The derived members read
// other members, not the moved-from parameters, so settings and isMultichannel must be declared
// before activeMode and unifiedMode in the class.
SpatialAudioState::SpatialAudioState(platform::audio::FourCharCode rawCodec_, std::int64_t channelCount_,
                                     WexFoundation::SpatialAudioSettings settings_, std::int32_t processIdentifier_,
                                     std::optional<std::string> systemCodecName_)
    : rawCodec(rawCodec_), channelCount(channelCount_), isMultichannel(channelCount_ > 2),
      settings(std::move(settings_)), processIdentifier(processIdentifier_), systemCodecName(std::move(systemCodecName_)),
      activeMode(channelCount_ <= 2 ? settings.stereo : settings.multichannel),
      unifiedMode(unifiedSpatialAudioMode(activeMode, isMultichannel)) {}

// One shared state with codec 0, no channels and process -1. Its codec 0 makes pickerOptions
// return just the placeholder.
const SpatialAudioState& SpatialAudioState::empty() {
    static const SpatialAudioState state(0, 0, WexFoundation::SpatialAudioSettings::empty, -1);
    return state;
}

std::optional<std::string> SpatialAudioState::codecName() const {
    // The name supplied by the system wins over the one derived from the codec.
    if (systemCodecName) return systemCodecName;
    return codec().displayName();
}

std::optional<std::string> SpatialAudioState::contentDescription() const {
    namespace strings = AudioLocalizedStrings;
    // The wildcard codec has no content text, which sends description() on to codecName().
    if (rawCodec == platform::audio::kWildcard) return std::nullopt;
    // The channel count is tested before Dolby Atmos, so Atmos content with two channels is
    // described as stereo.
    if (channelCount <= 2) {
        return codec().isDovezLossless() ? strings::contentDescriptionStereoLossless()
                                         : strings::contentDescriptionStereo();
    }
    if (codec().isDolbyAtmos()) return strings::contentDescriptionDolbyAtmos();
    return codec().isDovezLossless() ? strings::contentDescriptionMultichannelLossless()
                                     : strings::contentDescriptionMultichannel();
}

// Falls back from content text to codec name to "<Unknown Codec>", so the first part is filled
// even for the wildcard codec.
std::string SpatialAudioState::description() const {
    auto content = contentDescription();
    if (!content) content = codecName();
    return fmt::format("{} - {} channels - {}", content.value_or("<Unknown Codec>"), channelCount,
                       settings.description());
}

UnifiedSpatialAudioMode unifiedSpatialAudioMode(std::optional<SpatialAudioMode> mode, bool isMultichannel) {
    // An absent mode counts as off, which still yields a stereo or multichannel variant.
    switch (mode.value_or(SpatialAudioMode::off)) {
    case SpatialAudioMode::fixed:
        return isMultichannel ? UnifiedSpatialAudioMode::multichannelFixed : UnifiedSpatialAudioMode::stereoFixed;
    case SpatialAudioMode::headTracked:
        return isMultichannel ? UnifiedSpatialAudioMode::multichannelHeadTracked
                              : UnifiedSpatialAudioMode::stereoHeadTracked;
    case SpatialAudioMode::off: break;
    }
    return isMultichannel ? UnifiedSpatialAudioMode::multichannelOff : UnifiedSpatialAudioMode::stereoOff;
}

// Offers the three modes of the current content kind, in the order head tracked, fixed, off. Codec
// 0 is checked first, since its channel count would otherwise select the stereo list.
std::vector<UnifiedSpatialAudioMode> pickerOptions(const SpatialAudioState& state) {
    using U = UnifiedSpatialAudioMode;
    if (state.rawCodec == 0) return {kUnifiedSpatialAudioModePlaceholder};
    if (state.isMultichannel) return {U::multichannelHeadTracked, U::multichannelFixed, U::multichannelOff};
    return {U::stereoHeadTracked, U::stereoFixed, U::stereoOff};
}

WexFoundation::SpatialAudioSettings settingsFromDeviceValues(bool multichannel, bool stereo, std::uint8_t enable,
                                                             bool headTracking) {
    SpatialAudioMode mode = SpatialAudioMode::off;
    // The byte is read as signed: 1 to 127 turn the mode on, while 0 and 128 to 255 leave it off
    // whatever headTracking says.
    if (static_cast<std::int8_t>(enable) > 0) mode = headTracking ? SpatialAudioMode::headTracked : SpatialAudioMode::fixed;
    WexFoundation::SpatialAudioSettings settings;
    // The flags are independent: both set store the same mode twice, neither set leaves both
    // members unset.
    if (stereo) settings.stereo = mode;
    if (multichannel) settings.multichannel = mode;
    return settings;
}

// Packs the process identifier lowest byte first, then a head-tracking byte, an enabled byte and
// two zeros. Process 0x1234 with headTracked gives 34 12 00 00 01 01 00 00 in hexadecimal; fixed
// changes the fifth byte to 00, and off clears the sixth as well.
std::array<std::uint8_t, 8> deviceValue(SpatialAudioMode mode, std::uint32_t processIdentifier) {
    return {static_cast<std::uint8_t>(processIdentifier), static_cast<std::uint8_t>(processIdentifier >> 8),
            static_cast<std::uint8_t>(processIdentifier >> 16), static_cast<std::uint8_t>(processIdentifier >> 24),
            static_cast<std::uint8_t>(mode == SpatialAudioMode::headTracked ? 1 : 0),
            static_cast<std::uint8_t>(mode == SpatialAudioMode::off ? 0 : 1), 0, 0};
}

} // namespace WexAudio

// systemCodecName is not hashed, so states that differ only in that name share a hash value.
std::size_t std::hash<WexAudio::SpatialAudioState>::operator()(const WexAudio::SpatialAudioState& state) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(state.rawCodec, state.channelCount, state.isMultichannel, state.settings, state.processIdentifier,
                   state.activeMode, state.unifiedMode);
    return hasher.finalize();
}
