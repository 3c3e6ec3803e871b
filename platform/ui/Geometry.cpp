/*
 * Fits a rectangle into a container in two stages, on normalized copies: it caps the size, then
 * clamps the position.
 */
#include "platform/ui/Geometry.hpp"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {

bool isFinite(const QRectF& rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

} // namespace

QRectF constrained(const QRectF& rect, const QRectF& container) {
    if (!isFinite(rect) || !isFinite(container)) return rect;
    const QRectF frame = rect.normalized();
    const QRectF bounds = container.normalized();
    if (bounds.width() <= 0 || bounds.height() <= 0) return rect;
    const double width = std::min(frame.width(), bounds.width());
    const double height = std::min(frame.height(), bounds.height());
    // The capped width keeps the upper limit from falling below bounds.left(): left 90 and width
    // 30 in 0 to 100 give min(90, 70) = 70.
    const double x = std::min(std::max(frame.left(), bounds.left()), bounds.right() - width);
    const double y = std::min(std::max(frame.top(), bounds.top()), bounds.bottom() - height);
    return QRectF(x, y, width, height);
}

} // namespace platform::ui
