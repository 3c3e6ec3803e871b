/*
 * Turns an icon source into a picture, keeps that picture current and paints it. Provider loads
 * nothing until componentComplete() has fetched the look-up; after that, setting a source or an
 * appearance change runs reload(), which goes through loadIcon() and emits iconChanged() when the
 * pixels differ. AppIconImage answers that signal with update(), and paint() draws from a scaled
 * copy it keeps between calls.
 */
#include "feedback-ui/AppIconView.hpp"

#include "feedback-ui/AppIconLookup.hpp"
#include "feedback-ui/AppearanceChanges.hpp"
#include "feedback-ui/TellkitEnvironment.hpp"

#include <QDir>
#include <QPainter>
#include <QQmlEngine>

namespace TellkitUI::AppIconView {

namespace {

std::string idOf(const IconSource::Case& value) {
    struct {
        std::string operator()(const IconSource::Bundle& bundle) const { return "bundle(" + bundle.identifier + ")"; }
        std::string operator()(const IconSource::URL& url) const {
            const QString path = url.url.isLocalFile() ? url.url.toLocalFile() : url.url.path();
            // Relative and unclean paths are brought to one form, so that two spellings of a file
            // compare equal: with /opt as the current directory, "x/../a.desktop" gives
            // "bundle(/opt/a.desktop)".
            return "bundle(" + QDir::cleanPath(QDir::current().absoluteFilePath(path)).toStdString() + ")";
        }
        std::string operator()(const IconSource::Image& image) const {
            // Copies of one QImage share the cache key until one is modified; two images loaded
            // separately differ even when their pixels match.
            return "image(" + std::to_string(image.image.cacheKey()) + ")";
        }
        std::string operator()(const IconSource::Current&) const { return "current"; }
    } visitor;
    return std::visit(visitor, value);
}

QImage orFallback(std::optional<QImage> icon, const Fallback& fallback) {
    if (icon) return *icon;
    // Calling an empty std::function throws, so a source without a fallback has to be caught here.
    if (fallback)
        if (auto image = fallback()) return *image;
    return {};
}

} // namespace

// value_ is declared before id_, so idOf() reads the member already moved into place; swapping the
// declarations would make it read an unset value.
IconSource::IconSource(Case value) : value_(std::move(value)), id_(idOf(value_)) {}

QImage loadIcon(const IconSource& source, const AppIconLookup& lookup) {
    struct {
        const AppIconLookup& lookup;
        QImage operator()(const IconSource::Bundle& bundle) const {
            return orFallback(lookup.appIcon(std::string_view(bundle.identifier)), bundle.fallback);
        }
        QImage operator()(const IconSource::URL& url) const { return orFallback(lookup.appIcon(url.url), url.fallback); }
        QImage operator()(const IconSource::Image& image) const { return image.image; }
        QImage operator()(const IconSource::Current&) const { return lookup.appIcon(); }
    } visitor{lookup};
    // std::visit needs an overload for each case, so a case added to IconSource does not compile
    // until it is handled here and in idOf().
    return std::visit(visitor, source.value());
}

Provider::Provider(QObject* parent) : QObject(parent) {}

// A provider that never completed holds a default connection, for which disconnect() merely
// returns false.
Provider::~Provider() { disconnect(appearanceObservation_); }

void Provider::componentComplete() {
    complete_ = true;
    auto* environment = TellkitEnvironment::of(qmlEngine(this));
    if (!environment) {
        qWarning("AppIconProvider: TellkitUI was not added to this engine; no icon loads");
        return;
    }
    lookup_ = environment->icons();
    reload();
    appearanceObservation_ = connect(&environment->appearance(), &AppearanceChanges::changed, this, &Provider::reload);
}

void Provider::setSource(IconSource source) {
    // Compared before the move, while both sources are intact. The reload below runs even for an
    // equal id, since the new source may bring another fallback.
    const bool changed = !(source == source_);
    source_ = std::move(source);
    if (changed) emit sourceChanged();
    if (complete_) reload();
}

QVariant Provider::sourceVariant() const { return QVariant::fromValue(source_); }

void Provider::setSourceVariant(const QVariant& source) {
    if (!source.canConvert<IconSource>()) {
        qWarning("AppIconProvider: the source is not an icon source");
        return;
    }
    auto given = source.value<IconSource>();
    // Before completion a source with an equal id is still stored, so its fallback counts at the
    // first load.
    if (complete_ && given == source_) return;
    setSource(std::move(given));
}

void Provider::reload() {
    // Without a look-up, which is the case before completion or when the engine has no
    // environment, nothing is loaded and loads_ does not count the call.
    if (!lookup_) return;
    ++loads_;
    QImage icon = loadIcon(source_, *lookup_);
    // Pixel equality: a reload that brings the same picture repaints nothing.
    const bool changed = !(icon == icon_);
    icon_ = std::move(icon);
    if (changed) emit iconChanged();
}

AppIconImage::AppIconImage(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void AppIconImage::setProvider(Provider* provider) {
    if (provider_ == provider) return;
    // Drops the old provider's signal first; otherwise its icon changes would go on repainting
    // this item.
    disconnect(iconObservation_);
    provider_ = provider;
    if (provider_) iconObservation_ = connect(provider_, &Provider::iconChanged, this, [this] { update(); });
    emit providerChanged();
    update();
}

void AppIconImage::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) update();
}

void AppIconImage::paint(QPainter* painter) {
    // provider_ is a QPointer, so it turns null when the provider is destroyed and the item then
    // paints nothing.
    if (!provider_ || provider_->icon().isNull()) return;
    const QImage& icon = provider_->icon();
    const QSize target = size().toSize();
    if (target.isEmpty()) return;
    // This view's own copy: the loaded picture is never resized in place.
    if (scaledFrom_ != icon.cacheKey() || scaledFor_ != target) {
        scaled_ = icon.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaledFrom_ = icon.cacheKey();
        scaledFor_ = target;
    }
    // Halving as floating point keeps odd gaps centred: a 256 × 128 icon in a 70 × 70 item becomes
    // 70 × 35 and is drawn at (0, 17.5).
    painter->drawImage(QPointF((target.width() - scaled_.width()) / 2.0, (target.height() - scaled_.height()) / 2.0),
                       scaled_);
}

} // namespace TellkitUI::AppIconView
