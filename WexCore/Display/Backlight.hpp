#pragma once

// A backlight level as clients see and change it: whether it can be changed
// and the level on the system's own scale (0 to 1 on Linux). Values pass
// through unrounded and unclamped.

#include <cstddef>
#include <functional>

namespace WexCore {

struct Backlight {
    bool isEditable = false;
    float brightness = 0;

    friend bool operator==(const Backlight&, const Backlight&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::Backlight> {
    std::size_t operator()(const WexCore::Backlight& backlight) const noexcept {
        return std::hash<bool>{}(backlight.isEditable) * 31 + std::hash<float>{}(backlight.brightness);
    }
};
