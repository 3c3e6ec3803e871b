#include "WexFoundation/Device/SpatialAudioSettings.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

namespace {

std::string modeText(const std::optional<SpatialAudioMode>& mode) {
    return mode ? std::string(WexFoundation::description(*mode)) : std::string("?");
}

} // namespace

std::string SpatialAudioSettings::description() const {
    return "Stereo: " + modeText(stereo) + " / Multichannel: " + modeText(multichannel);
}

void SpatialAudioSettings::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("stereo", stereo);
    encoder.encode("multichannel", multichannel);
}

SpatialAudioSettings SpatialAudioSettings::decode(Coding::KeyedDecoder& decoder) {
    return SpatialAudioSettings{
        .stereo = decoder.decodeIfPresent<SpatialAudioMode>("stereo"),
        .multichannel = decoder.decodeIfPresent<SpatialAudioMode>("multichannel"),
    };
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::SpatialAudioSettings>::operator()(
    const WexFoundation::SpatialAudioSettings& settings) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(settings.stereo, settings.multichannel);
    return hasher.finalize();
}
