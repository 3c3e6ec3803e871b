/*
 * Paints one bundled SVG symbol, tinted and revealed in part. The setters store a value, request a
 * repaint and signal the change, and setSymbol() also loads the renderer that paint() uses.
 * Setting the current value again returns early and signals nothing.
 */
#include "Wexlo/DeviceEnrollment/PairingSymbolItem.hpp"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>

namespace Wexlo {

PairingSymbolItem::PairingSymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(20, 20);
}

// Defined here because deleting the renderer needs the complete QSvgRenderer, which the header
// only forward declares.
PairingSymbolItem::~PairingSymbolItem() = default;

QString PairingSymbolItem::resourceOf(const QString& symbol) {
    // Only the bundled names: a name never becomes a path of its own.
    for (const char* known : {"checkmark", "xmark", "lock", "cable-slash", "wifi", "watch", "audio-headphones", "phone", "computer",
                              "input-mouse"}) {
        if (symbol == QLatin1String(known)) return QStringLiteral(":/wexlo-qml/Wexlo/DeviceEnrollment/symbols/%1.svg").arg(symbol);
    }
    return {};
}

void PairingSymbolItem::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    const auto resource = resourceOf(symbol);
    // An unknown name drops the old renderer, so the previous symbol is not painted under the new
    // name.
    renderer_ = resource.isEmpty() ? nullptr : std::make_unique<QSvgRenderer>(resource);
    update();
    emit symbolChanged();
}

void PairingSymbolItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

void PairingSymbolItem::setDrawProgress(qreal progress) {
    // Clamped before the comparison, so 1.5 while already at 1 is no change.
    progress = std::clamp<qreal>(progress, 0, 1);
    if (progress == drawProgress_) return;
    drawProgress_ = progress;
    update();
    emit drawProgressChanged();
}

void PairingSymbolItem::paint(QPainter* painter) {
    if (!renderer_ || drawProgress_ <= 0 || width() <= 0 || height() <= 0) return;
    const int side = static_cast<int>(std::min(width(), height()));
    // Tinted in a separate image, so that SourceIn cannot touch what the target already holds.
    QImage glyph(side, side, QImage::Format_ARGB32_Premultiplied);
    glyph.fill(Qt::transparent);
    QPainter draw(&glyph);
    draw.setRenderHint(QPainter::Antialiasing);
    renderer_->render(&draw, QRectF(0, 0, side, side));
    // The glyph's alpha is the shape; the colour fills it.
    draw.setCompositionMode(QPainter::CompositionMode_SourceIn);
    draw.fillRect(glyph.rect(), color_);
    draw.end();
    // A 30 by 20 item has side 20 and origin (5, 0); at progress 0.25 the clip is 5 wide.
    const QPointF origin((width() - side) / 2, (height() - side) / 2);
    painter->setClipRect(QRectF(origin, QSizeF(side * drawProgress_, side)));
    painter->drawImage(origin, glyph);
}

} // namespace Wexlo
