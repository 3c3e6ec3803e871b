#pragma once

// A computer's picture in Qt Quick, scaled to fit the item and centred.
// QML: `MacPictureItem { picture: <QImage> }` from "Wexlo.MacEnrollment.Picture",
// which addMacEnrollmentViews() registers.

#include <QImage>
#include <QQuickPaintedItem>

namespace Wexlo {

class MacPictureItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage picture READ picture WRITE setPicture NOTIFY pictureChanged)

public:
    explicit MacPictureItem(QQuickItem* parent = nullptr) : QQuickPaintedItem(parent) {}

    QImage picture() const { return picture_; }
    void setPicture(const QImage& picture);
    void paint(QPainter* painter) override;

signals:
    void pictureChanged();

private:
    QImage picture_;
};

} // namespace Wexlo
