#pragma once

// The two shapes of the about window's icon, as circles for a rectangle:
// DonutShape, a ring about the centre (outer minus inner, non-zero fill), and
// SatelliteShape, one circle on the orbit turned by its angle about the
// rectangle's centre. The QML shapes draw these circles.
//
//   auto ring = DonutShape{.holeSize = 0.5}.path({0, 0, 56, 56});   // radii 56 and 28

namespace Wexlo {

struct ShapeRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

struct ShapeCircle {
    double centerX = 0;
    double centerY = 0;
    double radius = 0;
    friend bool operator==(const ShapeCircle&, const ShapeCircle&) = default;
};

struct DonutShape {
    double holeSize = 0;

    struct Path {
        ShapeCircle outer;
        ShapeCircle inner;
        friend bool operator==(const Path&, const Path&) = default;
    };
    // About the centre: radius the larger side, hole that times holeSize.
    Path path(ShapeRect rect) const;
};

struct SatelliteShape {
    double size = 0;          // radius, as a fraction of the larger side
    double orbitRadius = 0;   // distance from the left edge, as a fraction
    double angle = 0;         // radians, turned about the rectangle's centre

    ShapeCircle path(ShapeRect rect) const;
};

} // namespace Wexlo
