#include "WexFoundation/Device/SpatialAudioSettings.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

namespace {

std::string modeText(const std::optional<SpatialAudioMode>& mode) {
    return mode ? std::string(WexFoundation::description(*mode)) : std::string("?");
}

} // namespace

std::string SpatialAudioSettings::description() const {
    return "Stereo: " + modeText(stereo) + " / Multichannel: " + modeText(multichannel);
}

template <>
struct Coding::RecordFields<SpatialAudioSettings> {
    using R = SpatialAudioSettings;
    static constexpr auto table = fields(
        field("stereo", &R::stereo),
        field("multichannel", &R::multichannel));
};

void SpatialAudioSettings::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

SpatialAudioSettings SpatialAudioSettings::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<SpatialAudioSettings>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::SpatialAudioSettings>::operator()(
    const WexFoundation::SpatialAudioSettings& settings) const noexcept {
    return WexFoundation::Coding::hashFields(settings);
}
