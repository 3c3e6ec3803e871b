/*
 * Sets up a flat, 30-high button and paints it entirely by itself, without the style's button
 * drawing. The icon wins over the text, and one tint, chosen from the enabled and pressed states,
 * colours either of them.
 */
#include "Wexlo/Controls/ListFooterButton.hpp"

#include <QPainter>

namespace Wexlo {

ListFooterButton::ListFooterButton(QWidget* parent) : QPushButton(parent) {
    setFlat(true);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(30);
}

QColor ListFooterButton::contentTintColor() const {
    return palette().color(isDown() ? QPalette::Highlight : QPalette::WindowText);
}

void ListFooterButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor tint = isEnabled() ? contentTintColor() : palette().color(QPalette::Disabled, QPalette::WindowText);
    QPixmap glyph = icon().isNull() ? QPixmap() : icon().pixmap(iconSize(), devicePixelRatioF());
    // The inner block ends the tinting painter before the glyph is drawn. SourceIn keeps the
    // glyph's alpha and replaces its colour.
    if (!glyph.isNull()) {
        // The icon as a stencil filled with the tint.
        {
            QPainter tinting(&glyph);
            tinting.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tinting.fillRect(glyph.rect(), tint);
        }
        // Logical size, not pixels: a 32-pixel glyph at ratio 2 counts as 16, so its top is at (30
        // - 16) / 2 = 7.
        const QSize size = glyph.deviceIndependentSize().toSize();
        painter.drawPixmap(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size), glyph);
    } else if (!text().isEmpty()) {
        painter.setPen(tint);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.5);
        painter.setPen(QPen(ring, 2));
        // Half of the 2-wide pen falls outside its path, so an inset of 1 keeps the ring
        // unclipped.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

} // namespace Wexlo
