#include "WexCore/DeviceAssets/DeviceLoopAssetFiltersDescriptor.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using Filters = WexCore::DeviceLoopAssetFiltersDescriptor;

template <>
struct WexFoundation::Coding::RecordFields<Filters::ColorDescriptor> {
    using R = Filters::ColorDescriptor;
    static constexpr auto table =
        fields(field("blur", &R::blur), field("saturation", &R::saturation), field("blendMode", &R::blendMode));
};

template <>
struct WexFoundation::Coding::RecordFields<Filters> {
    using R = Filters;
    static constexpr auto table = fields(field("opacity", &R::opacity), field("color", &R::color));
};

namespace WexCore {

namespace Coding = WexFoundation::Coding;

void Filters::ColorDescriptor::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Filters::ColorDescriptor Filters::ColorDescriptor::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<ColorDescriptor>(decoder);
}

void Filters::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Filters Filters::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Filters>(decoder); }

} // namespace WexCore

std::size_t std::hash<Filters::ColorDescriptor>::operator()(const Filters::ColorDescriptor& color) const noexcept {
    return WexFoundation::Coding::hashFields(color);
}
std::size_t std::hash<Filters>::operator()(const Filters& descriptor) const noexcept {
    return WexFoundation::Coding::hashFields(descriptor);
}
