#pragma once

// Drawing a picture scaled into a rectangle with rounded corners, and its
// grey form for disabled views.
//
//   drawRoundedImage(painter, rect(), picture, 7, Qt::KeepAspectRatioByExpanding);

#include <QImage>
#include <QPainter>

namespace WexUI {

// The image scaled by `mode` (KeepAspectRatio fits, KeepAspectRatioByExpanding
// covers), centred in `target` and clipped to its rounded corners; a null
// image draws nothing.
void drawRoundedImage(QPainter& painter, const QRect& target, const QImage& image, qreal radius, Qt::AspectRatioMode mode);

// The image in shades of grey, its transparency kept.
QImage greyImage(const QImage& image);

} // namespace WexUI
