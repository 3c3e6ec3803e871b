/*
 * Packs the circles that DonutShape and SatelliteShape compute into QVariantMaps, which QML reads
 * as plain objects. Each call turns the QRectF into a ShapeRect, builds the shape from its
 * arguments and converts the resulting path; nothing is kept between calls.
 */
#include "Wexlo/About/AboutWindowIconGeometry.hpp"

#include "Wexlo/About/AboutWindowIconShapes.hpp"

namespace Wexlo {

namespace {

ShapeRect shapeRect(const QRectF& rect) { return {rect.x(), rect.y(), rect.width(), rect.height()}; }

QVariantMap circle(const ShapeCircle& circle) {
    return {{"centerX", circle.centerX}, {"centerY", circle.centerY}, {"radius", circle.radius}};
}

} // namespace

QVariantMap AboutWindowIconGeometry::donut(const QRectF& rect, double holeSize) const {
    const auto path = DonutShape{.holeSize = holeSize}.path(shapeRect(rect));
    return {{"outer", circle(path.outer)}, {"inner", circle(path.inner)}};
}

QVariantMap AboutWindowIconGeometry::satellite(const QRectF& rect, double size, double orbitRadius, double angle) const {
    return circle(SatelliteShape{.size = size, .orbitRadius = orbitRadius, .angle = angle}.path(shapeRect(rect)));
}

} // namespace Wexlo
