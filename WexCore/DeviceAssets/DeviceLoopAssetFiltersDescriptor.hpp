#pragma once

// The filters the player lays over a device-loop video: an opacity and,
// optionally, a colour filter (blur, saturation, blend mode). "opacity" is
// required; "color" is read as absent when missing and written only when
// present; a colour needs all three of its keys.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexCore {

struct DeviceLoopAssetFiltersDescriptor {
    struct ColorDescriptor {
        double blur = 0;
        double saturation = 0;
        // A blend-mode name the player knows.
        std::string blendMode;

        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static ColorDescriptor decode(WexFoundation::Coding::KeyedDecoder& decoder);

        friend bool operator==(const ColorDescriptor&, const ColorDescriptor&) = default;
    };

    double opacity = 0;
    std::optional<ColorDescriptor> color;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static DeviceLoopAssetFiltersDescriptor decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceLoopAssetFiltersDescriptor&, const DeviceLoopAssetFiltersDescriptor&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::DeviceLoopAssetFiltersDescriptor::ColorDescriptor> {
    std::size_t operator()(const WexCore::DeviceLoopAssetFiltersDescriptor::ColorDescriptor& color) const noexcept;
};
template <>
struct std::hash<WexCore::DeviceLoopAssetFiltersDescriptor> {
    std::size_t operator()(const WexCore::DeviceLoopAssetFiltersDescriptor& descriptor) const noexcept;
};
