/*
 * Turns a screen's device-independent size into device pixels, rounding each side: 1707 wide at
 * 1.5 gives 2561.
 */
#include "platform/display/ScreenInfo.hpp"

#include <cmath>

namespace platform::display {

PixelSize ScreenInfo::pixelSize() const {
    return {static_cast<int>(std::lround(geometry.width * devicePixelRatio)),
            static_cast<int>(std::lround(geometry.height * devicePixelRatio))};
}

} // namespace platform::display
