#pragma once

// A picture's pixels without Qt, so that a service below the user interface
// (the desktop picture provider) can cache and hand on pictures that the
// user-interface layer captured and shows (platform/ui/BitmapConversion.hpp).
//
// GUARANTEES
// - `pixels` holds width x height values, row by row from the top, each
//   0xAARRGGBB with the colour premultiplied by alpha (Qt's
//   ARGB32_Premultiplied).
// - An empty bitmap (no pixels) is 0 x 0.

#include <cstdint>
#include <vector>

namespace platform::display {

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    friend bool operator==(const Bitmap&, const Bitmap&) = default;
};

} // namespace platform::display
