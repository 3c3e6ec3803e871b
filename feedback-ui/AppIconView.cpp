#include "feedback-ui/AppIconView.hpp"

#include "feedback-ui/AppIconLookup.hpp"
#include "feedback-ui/AppIconRegistry.hpp"
#include "feedback-ui/AppearanceChanges.hpp"
#include "feedback-ui/TellkitEnvironment.hpp"

#include <QDir>
#include <QQmlEngine>

namespace TellkitUI::AppIconView {

namespace {

std::string idOf(const IconSource::Case& value) {
    struct {
        std::string operator()(const IconSource::Bundle& bundle) const { return "bundle(" + bundle.identifier + ")"; }
        std::string operator()(const IconSource::URL& url) const {
            const QString path = url.url.isLocalFile() ? url.url.toLocalFile() : url.url.path();
            return "bundle(" + QDir::cleanPath(QDir::current().absoluteFilePath(path)).toStdString() + ")";
        }
        std::string operator()(const IconSource::Image& image) const {
            return "image(" + std::to_string(image.image.cacheKey()) + ")";
        }
        std::string operator()(const IconSource::Current&) const { return "current"; }
    } visitor;
    return std::visit(visitor, value);
}

QImage orFallback(std::optional<QImage> icon, const Fallback& fallback) {
    if (icon) return *icon;
    if (fallback)
        if (auto image = fallback()) return *image;
    return {};
}

} // namespace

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
    return std::visit(visitor, source.value());
}

Provider::Provider(QObject* parent) : QObject(parent) {}

Provider::~Provider() {
    disconnect(appearanceObservation_);
    if (registry_ && !registeredKey_.isEmpty()) registry_->release(registeredKey_);
}

void Provider::componentComplete() {
    complete_ = true;
    auto* environment = TellkitEnvironment::of(qmlEngine(this));
    if (!environment) {
        qWarning("AppIconProvider: TellkitUI was not added to this engine; no icon loads");
        return;
    }
    lookup_ = environment->icons();
    registry_ = environment->iconRegistry();
    reload();
    appearanceObservation_ = connect(&environment->appearance(), &AppearanceChanges::changed, this, &Provider::reload);
}

void Provider::setSource(IconSource source) {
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
    if (complete_ && given == source_) return;
    setSource(std::move(given));
}

QString Provider::registryKey() const { return AppIconRegistry::keyFor(source_.id()); }

QUrl Provider::imageURL() const {
    if (registeredKey_.isEmpty()) return {};
    return QUrl(QStringLiteral("image://%1/%2/%3")
                    .arg(QLatin1String(AppIconImageProvider::kName), registeredKey_, QString::number(generation_)));
}

void Provider::reload() {
    if (!lookup_ || !registry_) return;
    ++loads_;
    const QString key = registryKey();
    const bool keyChanged = key != registeredKey_;
    if (keyChanged) {
        registry_->hold(key);
        if (!registeredKey_.isEmpty()) registry_->release(registeredKey_);
        registeredKey_ = key;
    }
    QImage icon = loadIcon(source_, *lookup_);
    registry_->store(registeredKey_, icon);
    // Pixel equality: a reload that brings the same picture repaints nothing.
    const bool iconChanged = !(icon == icon_);
    icon_ = std::move(icon);
    if (keyChanged || iconChanged) {
        ++generation_;
        emit this->iconChanged();
    }
}

} // namespace TellkitUI::AppIconView
