#include "Wexlo/Permissions/StatusSymbolItem.hpp"

#include <QPainter>
#include <QSvgRenderer>

#include <map>
#include <memory>

namespace Wexlo {

StatusSymbolItem::StatusSymbolItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    setImplicitSize(20, 20);
}

void StatusSymbolItem::setSymbol(const QString& symbol) {
    if (symbol == symbol_) return;
    symbol_ = symbol;
    update();
    emit symbolChanged();
}

void StatusSymbolItem::setColor(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    update();
    emit colorChanged();
}

QString StatusSymbolItem::resourceOf(const QString& symbol) {
    // Only the three bundled names: a name never becomes a path of its own.
    for (const char* known : {"checkmark", "xmark", "questionmark"}) {
        if (symbol == QLatin1String(known)) return QStringLiteral(":/wexlo-qml/Wexlo/Permissions/symbols/%1.svg").arg(symbol);
    }
    return {};
}

namespace {

// One parsed glyph per symbol, kept for the process: items paint on the
// thread that renders the scene, the GUI thread of the software backend and
// of the threaded one alike for painted items.
QSvgRenderer& glyphRenderer(const QString& resource) {
    static std::map<QString, std::unique_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[resource];
    if (!renderer) renderer = std::make_unique<QSvgRenderer>(resource);
    return *renderer;
}

} // namespace

void StatusSymbolItem::paint(QPainter* painter) {
    const auto resource = resourceOf(symbol_);
    if (resource.isEmpty()) return;
    const qreal side = std::min(width(), height());
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->drawEllipse(square);
    glyphRenderer(resource).render(painter, square);
}

} // namespace Wexlo
