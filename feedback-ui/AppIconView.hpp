#pragma once

// The icon of an application, kept current. The QML view AppIconView shows
// it; these are its source and the provider that loads it.
//
// GUARANTEES
// - IconSource: identity, equality and hash by its id text; the fallbacks
//   take no part.
// - Provider loads once per trigger: when it is complete (made by QML),
//   when its source is set, and on an appearance change (AppearanceChanges:
//   an icon or platform theme change, a light/dark change). Rendering never
//   loads: each AppIconImage paints its own scaled copy of the loaded image,
//   so two views of one source never resize each other's picture.
// - The appearance handler holds the provider weakly (a Qt connection with
//   the provider as context): a delivery after its end does nothing.
// - Loading reports no error: a missing application falls back to the
//   source's fallback, then to an empty image.
//
//   AppIconView {   // QML
//       source: Tellkit.chatApplicationIconSource()
//       size: 70
//   }

#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickPaintedItem>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace TellkitUI {

class AppIconLookup;

namespace AppIconView {

using Fallback = std::function<std::optional<QImage>()>;

class IconSource {
public:
    struct Bundle {
        std::string identifier;
        Fallback fallback;
    };
    struct URL {
        QUrl url;
        Fallback fallback;
    };
    struct Image {
        QImage image;
    };
    struct Current {};
    using Case = std::variant<Bundle, URL, Image, Current>;

    IconSource() : IconSource(Current{}) {}
    static IconSource bundle(std::string identifier, Fallback fallback = {}) {
        return IconSource(Bundle{std::move(identifier), std::move(fallback)});
    }
    static IconSource url(QUrl url, Fallback fallback = {}) { return IconSource(URL{std::move(url), std::move(fallback)}); }
    static IconSource image(QImage image) { return IconSource(Image{std::move(image)}); }
    static IconSource current() { return IconSource(Current{}); }

    // "bundle(<identifier>)", "bundle(<absolute path>)", "image(<cache key>)", "current".
    const std::string& id() const { return id_; }
    const Case& value() const { return value_; }

    friend bool operator==(const IconSource& left, const IconSource& right) { return left.id_ == right.id_; }

private:
    explicit IconSource(Case value);

    Case value_;
    std::string id_;
};

// The icon for the source: the look-up, else the fallback, else an empty image.
QImage loadIcon(const IconSource& source, const AppIconLookup& lookup);

class Provider : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // An IconSource. Written from QML (the view's hook), a source with the
    // id of the current one is ignored: the provider keeps the old source.
    Q_PROPERTY(QVariant source READ sourceVariant WRITE setSourceVariant NOTIFY sourceChanged)
    Q_PROPERTY(int loadCount READ loadCount)

public:
    explicit Provider(QObject* parent = nullptr);
    ~Provider() override;

    const IconSource& source() const { return source_; }
    // Stores the source and reloads; sourceChanged() only when its id changed.
    void setSource(IconSource source);
    const QImage& icon() const { return icon_; }
    // How many times the icon was loaded.
    int loadCount() const { return loads_; }

    void classBegin() override {}
    // Finds the engine's TellkitUI environment, loads, and starts observing.
    void componentComplete() override;

signals:
    void sourceChanged();
    void iconChanged();

private:
    QVariant sourceVariant() const;
    void setSourceVariant(const QVariant& source);
    // Loads the icon; iconChanged() only when the picture changed.
    void reload();

    IconSource source_;
    QImage icon_;
    std::shared_ptr<const AppIconLookup> lookup_;
    QMetaObject::Connection appearanceObservation_;
    int loads_ = 0;
    bool complete_ = false;
};

// Paints its provider's icon scaled to fit its own size, centred; scales
// again only when the icon or the size changes.
class AppIconImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(TellkitUI::AppIconView::Provider* provider READ provider WRITE setProvider NOTIFY providerChanged)

public:
    explicit AppIconImage(QQuickItem* parent = nullptr);

    Provider* provider() const { return provider_; }
    void setProvider(Provider* provider);
    void paint(QPainter* painter) override;

signals:
    void providerChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    QPointer<Provider> provider_;
    QMetaObject::Connection iconObservation_;
    QImage scaled_;
    qint64 scaledFrom_ = 0;
    QSize scaledFor_;
};

} // namespace AppIconView
} // namespace TellkitUI

Q_DECLARE_METATYPE(TellkitUI::AppIconView::IconSource)

template <>
struct std::hash<TellkitUI::AppIconView::IconSource> {
    std::size_t operator()(const TellkitUI::AppIconView::IconSource& source) const noexcept {
        return std::hash<std::string>{}(source.id());
    }
};
