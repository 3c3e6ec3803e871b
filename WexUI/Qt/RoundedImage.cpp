/*
 * Draws images into rounded rectangles and makes grey copies that keep their transparency.
 */
#include "WexUI/Qt/RoundedImage.hpp"

#include <QPainterPath>

namespace WexUI {

void drawRoundedImage(QPainter& painter, const QRect& target, const QImage& image, qreal radius, Qt::AspectRatioMode mode) {
    if (image.isNull()) return;
    // Paired with restore(), so the caller's render hints and clip come back unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(target), radius, radius);
    painter.setClipPath(clip);
    const QSize scaled = image.size().scaled(target.size(), mode);
    // Half the leftover space goes on each side. A 200 by 100 image covering a 100 by 100 target
    // stays 200 wide and starts 50 left of it, where the clip cuts it; fitted, it is 50 high and
    // starts 25 down.
    const QPoint origin(target.x() + (target.width() - scaled.width()) / 2, target.y() + (target.height() - scaled.height()) / 2);
    painter.drawImage(QRect(origin, scaled), image);
    painter.restore();
}

QImage greyImage(const QImage& image) {
    // The grey format drops transparency: the source image's alpha is copied back.
    QImage grey = image.convertToFormat(QImage::Format_Grayscale8).convertToFormat(QImage::Format_ARGB32);
    if (image.hasAlphaChannel()) grey.setAlphaChannel(image.convertToFormat(QImage::Format_Alpha8));
    return grey;
}

} // namespace WexUI
