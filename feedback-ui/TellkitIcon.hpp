#pragma once

// A small picture painted by the item itself (no QML Image, whose texture
// outlives short-lived windows under the software renderer): one of the
// framework's artworks by name, the icon of a file, or the icon of a
// content type from the icon theme.
//
// GUARANTEES
// - The first non-empty of artwork, contentType, filePath wins; the picture
//   is drawn scaled to fit the item, centred, and loaded again only when
//   that property or the item's size changes.
// - A file that does not exist, or a type the theme has no icon for, shows
//   the theme's generic file icon; nothing is reported.
//
//   TellkitIcon { artwork: "question"; width: 16; height: 16 }
//   TellkitIcon { contentType: "application/zip"; width: 16; height: 16 }

#include <QIcon>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace TellkitUI {

class TellkitIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString artwork READ artwork WRITE setArtwork NOTIFY sourceChanged)
    Q_PROPERTY(QString contentType READ contentType WRITE setContentType NOTIFY sourceChanged)
    Q_PROPERTY(QString filePath READ filePath WRITE setFilePath NOTIFY sourceChanged)
    // Whether a picture was found (false: the generic icon or nothing).
    Q_PROPERTY(bool found READ found NOTIFY sourceChanged)

public:
    explicit TellkitIcon(QQuickItem* parent = nullptr);

    const QString& artwork() const { return artwork_; }
    const QString& contentType() const { return contentType_; }
    const QString& filePath() const { return filePath_; }
    bool found() const { return found_; }
    void setArtwork(const QString& name);
    void setContentType(const QString& type);
    void setFilePath(const QString& path);
    void paint(QPainter* painter) override;

    // The icon of a content type (MIME name) from the theme; the generic file icon when the theme has none.
    static QIcon iconForContentType(const QString& type);
    // A file's own icon.
    static QIcon iconForFile(const QString& path);
    // The resource path of an artwork of the framework, e.g. ":/tellkit-ui/Assets/question.svg".
    static QString artworkPath(const QString& name);

signals:
    void sourceChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void reload();

    QString artwork_;
    QString contentType_;
    QString filePath_;
    QIcon icon_;
    QImage rendered_;
    bool found_ = false;
};

} // namespace TellkitUI
