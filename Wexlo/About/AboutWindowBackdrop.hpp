#pragma once

// The backdrop behind the about window's glass icon: the QML resource
// "AboutIconBackdrop" (the icon's artwork with its own animations, playing
// from the moment the backdrop is made). Its root is kept the backdrop's
// size, centred, and its items "ring1" and "ring2" are kept circles (radius
// half their smaller side) whenever the size changes. Qt Quick animates
// nothing implicitly, so a change made from code shows at once.
//
// GUARANTEES
// - A missing or broken resource leaves an empty backdrop; nothing is
//   reported and nothing else changes.
// - Without "ring1" or "ring2" the artwork stays, no item is rounded.
//
//   AboutWindowBackdrop { anchors.fill: parent }   // QML, module Wexlo.About

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QUrl>

namespace Wexlo {

class AboutWindowBackdrop : public QQuickItem {
    Q_OBJECT
    // The resource; the application's "AboutIconBackdrop" unless set before
    // the item is complete.
    Q_PROPERTY(QUrl source READ source WRITE setSource)
    Q_PROPERTY(QQuickItem* assetItem READ assetItem CONSTANT)

public:
    static QUrl defaultSource();

    explicit AboutWindowBackdrop(QQuickItem* parent = nullptr);

    QUrl source() const { return source_; }
    void setSource(const QUrl& source) { source_ = source; }
    // The resource's root, none while it is missing.
    QQuickItem* assetItem() const { return asset_; }

    void componentComplete() override;

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    void load();
    void layout();

    QUrl source_ = defaultSource();
    QPointer<QQuickItem> asset_;
    QList<QPointer<QQuickItem>> circularItems_;
};

} // namespace Wexlo
