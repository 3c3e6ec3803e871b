/*
 * Draws the picture at the largest size that fits the item with its proportions kept, and repaints
 * when a different one is set.
 */
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPictureItem.hpp"

#include <QPainter>

namespace Wexlo {

void MacPictureItem::setPicture(const QImage& picture) {
    if (picture == picture_) return;
    picture_ = picture;
    emit pictureChanged();
    update();
}

void MacPictureItem::paint(QPainter* painter) {
    if (picture_.isNull()) return;
    const QSize fitted = picture_.size().scaled(size().toSize(), Qt::KeepAspectRatio);
    // A square 400x400 picture in a 200x100 item is fitted to 100x100 and starts at x = 50, y = 0.
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, picture_);
}

} // namespace Wexlo
