#include "WexFoundation/BatteryAlerts/SoundLibraryManifest.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<SoundLibraryManifest> {
    using R = SoundLibraryManifest;
    static constexpr auto table = fields(
        field("manifestVersion", &R::manifestVersion),
        field("contentVersion", &R::contentVersion),
        field("sounds", &R::sounds));
};

void SoundLibraryManifest::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

SoundLibraryManifest SoundLibraryManifest::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<SoundLibraryManifest>(decoder);
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::SoundLibraryManifest>::operator()(
    const WexFoundation::SoundLibraryManifest& manifest) const noexcept {
    return WexFoundation::Coding::hashFields(manifest);
}
