/*
 * Encodes, decodes and hashes the loop filters from one field table per type. Each table pairs a
 * key with a member, and the generic helpers walk it for all three jobs, so keys are spelled in
 * one place. The methods and hash operators below only forward to those helpers.
 */
#include "WexCore/DeviceAssets/DeviceLoopAssetFiltersDescriptor.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using LoopFiltersRecord = WexCore::DeviceLoopAssetFiltersDescriptor;

// Must stand before the first encodeFields, decodeFields or hashFields call for this type, since a
// specialisation has to be declared before it is used.
template <>
struct WexFoundation::Coding::RecordFields<LoopFiltersRecord::ColorDescriptor> {
    using R = LoopFiltersRecord::ColorDescriptor;
    static constexpr auto table =
        fields(field("blur", &R::blur), field("saturation", &R::saturation), field("blendMode", &R::blendMode));
};

// A member added to the struct but not here would still take part in the defaulted ==, yet would
// be neither written, read nor hashed.
template <>
struct WexFoundation::Coding::RecordFields<LoopFiltersRecord> {
    using R = LoopFiltersRecord;
    static constexpr auto table = fields(field("opacity", &R::opacity), field("color", &R::color));
};

namespace WexCore {

namespace Coding = WexFoundation::Coding;

void LoopFiltersRecord::ColorDescriptor::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
LoopFiltersRecord::ColorDescriptor LoopFiltersRecord::ColorDescriptor::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<ColorDescriptor>(decoder);
}

void LoopFiltersRecord::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
LoopFiltersRecord LoopFiltersRecord::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<LoopFiltersRecord>(decoder);
}

} // namespace WexCore

std::size_t std::hash<LoopFiltersRecord::ColorDescriptor>::operator()(
    const LoopFiltersRecord::ColorDescriptor& color) const noexcept {
    return WexFoundation::Coding::hashFields(color);
}
std::size_t std::hash<LoopFiltersRecord>::operator()(const LoopFiltersRecord& descriptor) const noexcept {
    return WexFoundation::Coding::hashFields(descriptor);
}
