#pragma once

// Where the buds and the charging case sit in a split device-loop video, and
// the size of the video frame. The player draws by these numbers; they are
// carried unchanged. All keys are required when read; "assetSize" is an
// array [width, height].

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>

namespace WexCore {

struct SplitDeviceLoopMetricsDescriptor {
    // The four edge values of one part's area in the video.
    struct PartMetrics {
        double top = 0;
        double right = 0;
        double bottom = 0;
        double left = 0;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static PartMetrics decode(WexFoundation::Coding::KeyedDecoder& decoder);

        friend bool operator==(const PartMetrics&, const PartMetrics&) = default;
    };

    // Width and height, coded as [width, height].
    struct Size {
        double width = 0;
        double height = 0;

        void encode(WexFoundation::Coding::Encoder& encoder) const;
        static Size decode(WexFoundation::Coding::Decoder& decoder);

        friend bool operator==(const Size&, const Size&) = default;
    };

    PartMetrics buds{};
    PartMetrics chargingCase{};
    Size assetSize{1050, 1086};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static SplitDeviceLoopMetricsDescriptor decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const SplitDeviceLoopMetricsDescriptor&, const SplitDeviceLoopMetricsDescriptor&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::SplitDeviceLoopMetricsDescriptor::PartMetrics> {
    std::size_t operator()(const WexCore::SplitDeviceLoopMetricsDescriptor::PartMetrics& metrics) const noexcept;
};
template <>
struct std::hash<WexCore::SplitDeviceLoopMetricsDescriptor::Size> {
    std::size_t operator()(const WexCore::SplitDeviceLoopMetricsDescriptor::Size& size) const noexcept;
};
template <>
struct std::hash<WexCore::SplitDeviceLoopMetricsDescriptor> {
    std::size_t operator()(const WexCore::SplitDeviceLoopMetricsDescriptor& descriptor) const noexcept;
};
