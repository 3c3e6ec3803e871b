#include "WexCore/DeviceAssets/SplitDeviceLoopMetricsDescriptor.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

using Metrics = WexCore::SplitDeviceLoopMetricsDescriptor;

template <>
struct WexFoundation::Coding::RecordFields<Metrics::PartMetrics> {
    using R = Metrics::PartMetrics;
    static constexpr auto table =
        fields(field("top", &R::top), field("right", &R::right), field("bottom", &R::bottom), field("left", &R::left));
};

template <>
struct WexFoundation::Coding::RecordFields<Metrics> {
    using R = Metrics;
    static constexpr auto table =
        fields(field("buds", &R::buds), field("chargingCase", &R::chargingCase), field("assetSize", &R::assetSize));
};

namespace WexCore {

namespace Coding = WexFoundation::Coding;

void Metrics::PartMetrics::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Metrics::PartMetrics Metrics::PartMetrics::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<PartMetrics>(decoder);
}

void Metrics::Size::encode(Coding::Encoder& encoder) const {
    auto list = encoder.unkeyed();
    list.encode(width);
    list.encode(height);
}

Metrics::Size Metrics::Size::decode(Coding::Decoder& decoder) {
    const auto list = decoder.unkeyed();
    if (list.count() != 2) decoder.throwDataCorrupted("Expected [width, height]");
    return {list.decode<double>(0), list.decode<double>(1)};
}

void Metrics::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
Metrics Metrics::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<Metrics>(decoder); }

} // namespace WexCore

std::size_t std::hash<Metrics::PartMetrics>::operator()(const Metrics::PartMetrics& metrics) const noexcept {
    return WexFoundation::Coding::hashFields(metrics);
}
std::size_t std::hash<Metrics::Size>::operator()(const Metrics::Size& size) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(size.width, size.height);
    return hasher.finalize();
}
std::size_t std::hash<Metrics>::operator()(const Metrics& descriptor) const noexcept {
    return WexFoundation::Coding::hashFields(descriptor);
}
