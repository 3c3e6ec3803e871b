/*
 * Codes and hashes the loop metrics. PartMetrics and the whole descriptor go through field tables:
 * encodeFields, decodeFields and hashFields take their fields from RecordFields, so each of their
 * methods is a single call. Size is written out by hand because its coded form is an array without
 * keys.
 */
#include "WexCore/DeviceAssets/SplitDeviceLoopMetricsDescriptor.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using LoopMetricsRecord = WexCore::SplitDeviceLoopMetricsDescriptor;

// Has to stand before the first use of this table below; C++ does not allow specializing a
// template after it has been implicitly instantiated.
template <>
struct WexFoundation::Coding::RecordFields<LoopMetricsRecord::PartMetrics> {
    using R = LoopMetricsRecord::PartMetrics;
    // The strings are the coded keys, so renaming one makes existing data unreadable; renaming a
    // member does not.
    static constexpr auto table =
        fields(field("top", &R::top), field("right", &R::right), field("bottom", &R::bottom), field("left", &R::left));
};

template <>
struct WexFoundation::Coding::RecordFields<LoopMetricsRecord> {
    using R = LoopMetricsRecord;
    static constexpr auto table =
        fields(field("buds", &R::buds), field("chargingCase", &R::chargingCase), field("assetSize", &R::assetSize));
};

namespace WexCore {

namespace Coding = WexFoundation::Coding;

void LoopMetricsRecord::PartMetrics::encode(Coding::KeyedEncoder& encoder) const {
    Coding::encodeFields(encoder, *this);
}
LoopMetricsRecord::PartMetrics LoopMetricsRecord::PartMetrics::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<PartMetrics>(decoder);
}

void LoopMetricsRecord::Size::encode(Coding::Encoder& encoder) const {
    // Position alone tells the two numbers apart, so encode and decode must keep the same order.
    auto list = encoder.unkeyed();
    list.encode(width);
    list.encode(height);
}

LoopMetricsRecord::Size LoopMetricsRecord::Size::decode(Coding::Decoder& decoder) {
    const auto list = decoder.unkeyed();
    // Checked before indexing: [1050, 1086] gives width 1050 and height 1086, while [1050] or
    // three numbers are refused.
    if (list.count() != 2) decoder.throwDataCorrupted("Expected [width, height]");
    return {list.decode<double>(0), list.decode<double>(1)};
}

void LoopMetricsRecord::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
LoopMetricsRecord LoopMetricsRecord::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<LoopMetricsRecord>(decoder);
}

} // namespace WexCore

std::size_t
std::hash<LoopMetricsRecord::PartMetrics>::operator()(const LoopMetricsRecord::PartMetrics& metrics) const noexcept {
    return WexFoundation::Coding::hashFields(metrics);
}
std::size_t std::hash<LoopMetricsRecord::Size>::operator()(const LoopMetricsRecord::Size& size) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(size.width, size.height);
    return hasher.finalize();
}
std::size_t std::hash<LoopMetricsRecord>::operator()(const LoopMetricsRecord& descriptor) const noexcept {
    return WexFoundation::Coding::hashFields(descriptor);
}
