/*
 * Paints one small icon chosen from three possible sources. Each setter stores its value and calls
 * reload(), which picks the icon, drops the rendered image and asks for a repaint. paint() renders
 * the icon at the item's size when no image is held, and later paints reuse that image until the
 * source or the size changes.
 */
#include "feedback-ui/TellkitIcon.hpp"

#include <QAbstractFileIconProvider>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPainter>

namespace TellkitUI {

TellkitIcon::TellkitIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setImplicitSize(16, 16);
}

QString TellkitIcon::artworkPath(const QString& name) { return QStringLiteral(":/tellkit-ui/Assets/%1.svg").arg(name); }

QIcon TellkitIcon::iconForContentType(const QString& type) {
    const QMimeType mime = QMimeDatabase().mimeTypeForName(type);
    if (mime.isValid()) {
        QIcon icon = QIcon::fromTheme(mime.iconName());
        // The type's own icon name is tried first, such as "application-zip" for application/zip,
        // then the broader name of its family.
        if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
        if (!icon.isNull()) return icon;
    }
    return QAbstractFileIconProvider().icon(QAbstractFileIconProvider::File);
}

QIcon TellkitIcon::iconForFile(const QString& path) {
    QAbstractFileIconProvider provider;
    const QFileInfo info(path);
    QIcon icon = info.exists() ? provider.icon(info) : QIcon();
    return icon.isNull() ? provider.icon(QAbstractFileIconProvider::File) : icon;
}

void TellkitIcon::setArtwork(const QString& name) {
    if (name == artwork_) return;
    artwork_ = name;
    reload();
}

void TellkitIcon::setContentType(const QString& type) {
    if (type == contentType_) return;
    contentType_ = type;
    reload();
}

void TellkitIcon::setFilePath(const QString& path) {
    if (path == filePath_) return;
    filePath_ = path;
    reload();
}

void TellkitIcon::reload() {
    if (!artwork_.isEmpty()) {
        const QString path = artworkPath(artwork_);
        // An unknown artwork name leaves the item blank; it does not fall through to the content
        // type or the file.
        found_ = QFile::exists(path);
        icon_ = found_ ? QIcon(path) : QIcon();
    } else if (!contentType_.isEmpty()) {
        icon_ = iconForContentType(contentType_);
        found_ = !icon_.isNull();
    } else if (!filePath_.isEmpty()) {
        icon_ = iconForFile(filePath_);
        found_ = !icon_.isNull();
    } else {
        icon_ = QIcon();
        found_ = false;
    }
    // Without this, paint() would go on drawing the image of the former source.
    rendered_ = QImage();
    emit sourceChanged();
    update();
}

void TellkitIcon::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // A mere move keeps the rendered image, which depends on the size alone.
    if (newGeometry.size() != oldGeometry.size()) {
        rendered_ = QImage();
        update();
    }
}

void TellkitIcon::paint(QPainter* painter) {
    const QSize size = boundingRect().size().toSize();
    if (icon_.isNull() || size.isEmpty()) return;
    if (rendered_.isNull()) rendered_ = icon_.pixmap(size).toImage();
    // The rendered image can be smaller than the size asked for. A 16 by 16 image in a 40 by 20
    // item is fitted to 20 by 20 and drawn at x 10, y 0.
    const QSize fitted = rendered_.size().scaled(size, Qt::KeepAspectRatio);
    const QRect target(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, rendered_);
}

} // namespace TellkitUI
