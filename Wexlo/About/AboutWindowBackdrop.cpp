/*
 * Loads a QML artwork item once the backdrop is complete, then fits it and its two rings to the
 * backdrop's size. Completion triggers the load, and both the load and each later size change go
 * through the same layout step. Until an asset exists, layout does nothing.
 */
#include "Wexlo/About/AboutWindowBackdrop.hpp"

#include "WexFoundation/LodoFoundation/Require.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include <QFile>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <optional>

namespace Wexlo {

namespace {

// The resource's file, none when it is not there.
std::optional<QUrl> lookUp(const QUrl& source) {
    // QFile wants resources as ":/a.qml", not "qrc:/a.qml"; other URLs count only when they name a
    // local file, else the path is empty.
    const QString path = source.scheme() == QLatin1String("qrc") ? QLatin1Char(':') + source.path() : source.toLocalFile();
    if (path.isEmpty() || !QFile::exists(path)) return std::nullopt;
    return source;
}

} // namespace

QUrl AboutWindowBackdrop::defaultSource() { return QUrl(QStringLiteral("qrc:/wexlo-qml/Wexlo/About/AboutIconBackdrop.qml")); }

AboutWindowBackdrop::AboutWindowBackdrop(QQuickItem* parent) : QQuickItem(parent) {}

void AboutWindowBackdrop::componentComplete() {
    QQuickItem::componentComplete();
    load();
}

void AboutWindowBackdrop::load() {
    auto* engine = qmlEngine(this);
    if (engine == nullptr) return;
    QUrl url;
    try {
        url = LodoFoundation::require(lookUp(source_), LodoFoundation::TextError("Required asset is missing."));
    } catch (const LodoFoundation::TextError&) {
        // The backdrop is decoration: without its artwork it stays empty.
        return;
    }
    QQmlComponent component(engine, url, QQmlComponent::PreferSynchronous);
    auto* item = qobject_cast<QQuickItem*>(component.create(qmlContext(this)));
    if (item == nullptr) return;
    // The QObject parent gives ownership; the item parent set next is what makes it show.
    item->setParent(this);
    item->setParentItem(this);
    asset_ = item;
    for (const auto* name : {"ring1", "ring2"}) {
        auto* ring = item->findChild<QQuickItem*>(QLatin1String(name));
        if (ring == nullptr) {
            // Both rings or none: a ring1 already found is dropped when ring2 is missing.
            circularItems_.clear();
            break;
        }
        circularItems_.append(ring);
    }
    // The size may have been set before the asset existed, so it is applied now.
    layout();
}

void AboutWindowBackdrop::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    layout();
}

void AboutWindowBackdrop::layout() {
    if (!asset_) return;
    // Resized before the rings are read, so that ring sizes bound to the asset are current.
    asset_->setSize(size());
    asset_->setPosition({0, 0});
    for (const auto& ring : circularItems_) {
        // A ring of 200 by 120 gets radius 60.
        if (ring) ring->setProperty("radius", std::min(ring->width(), ring->height()) * 0.5);
    }
}

} // namespace Wexlo
