#pragma once

// Window geometry.

#include <QRectF>

namespace platform::ui {

// The rectangle moved, and shrunk where it is larger, so that it lies inside
// the container: a window frame kept on screen. Both are taken with positive
// width and height. A rectangle or container with a coordinate that is not
// finite, or a container without area, leaves the rectangle unchanged.
QRectF constrained(const QRectF& rect, const QRectF& container);

} // namespace platform::ui
