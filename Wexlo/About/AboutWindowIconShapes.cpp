/*
 * Computes the icon's circles from a rectangle, with lengths scaled by its larger side.
 */
#include "Wexlo/About/AboutWindowIconShapes.hpp"

#include <algorithm>
#include <cmath>

namespace Wexlo {

DonutShape::Path DonutShape::path(ShapeRect rect) const {
    const double side = std::max(rect.width, rect.height);
    const double cx = rect.x + rect.width / 2;
    const double cy = rect.y + rect.height / 2;
    return {{cx, cy, side}, {cx, cy, side * holeSize}};
}

ShapeCircle SatelliteShape::path(ShapeRect rect) const {
    const double side = std::max(rect.width, rect.height);
    const double cx = rect.x + rect.width / 2;
    const double cy = rect.y + rect.height / 2;
    // The unturned centre, then turned about the rectangle's centre.
    const double dx = rect.x + orbitRadius * side - cx;
    // The unturned centre is level with the rectangle's. For a 56 by 56 rectangle at the origin
    // and orbitRadius 0.25, dx is 14 - 28 = -14, so angle 0 gives (14, 28).
    const double dy = 0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {cx + dx * c - dy * s, cy + dx * s + dy * c, side * size};
}

} // namespace Wexlo
