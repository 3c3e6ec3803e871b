#include "Wexlo/Controls/RoundedBox.hpp"

#include <QPainter>
#include <QPainterPath>

namespace Wexlo {

RoundedBox::RoundedBox(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::NoFrame); }

void RoundedBox::setCornerRadius(qreal radius) {
    cornerRadius_ = radius;
    update();
}

std::optional<qreal> RoundedBox::enclosingRadius(const QWidget& view) {
    const QWidget* parent = view.parentWidget();
    for (const QWidget* ancestor = parent ? parent->parentWidget() : nullptr; ancestor; ancestor = ancestor->parentWidget()) {
        if (const auto* box = qobject_cast<const RoundedBox*>(ancestor)) return box->cornerRadius();
    }
    return std::nullopt;
}

QRegion RoundedBox::roundedRegion(const QRect& rect, qreal radius, Corners corners) {
    if (radius <= 0 || rect.isEmpty()) return QRegion(rect);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    if (corners == Corners::bottom) {
        // The top half stays square.
        QPainterPath top;
        top.addRect(QRectF(rect.x(), rect.y(), rect.width(), rect.height() / 2.0));
        path = path.united(top);
    }
    return QRegion(path.toFillPolygon().toPolygon());
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.15);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
}

} // namespace Wexlo
