/*
 * Paints the rounded frame and lets widgets inside it clip themselves to its radius.
 * followEnclosingBox() attaches an event filter that finds the radius with enclosingRadius() and
 * turns it into a mask with roundedRegion(). setCornerRadius() repaints the box alone; a follower
 * reads the new radius at its view's next show, resize or parent change.
 */
#include "Wexlo/Controls/RoundedBox.hpp"

#include <QEvent>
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
        // For a 200 by 60 rect the added part covers y 0 to 30, which fills the two upper cut-outs
        // and leaves the lower ones.
        path = path.united(top);
    }
    return QRegion(path.toFillPolygon().toPolygon());
}

namespace {

class BoxCornerFollower : public QObject {
public:
    // The view owns its follower, so the reference stays valid for as long as the filter can run.
    BoxCornerFollower(QWidget& view, RoundedBox::Corners corners) : QObject(&view), view_(view), corners_(corners) {}

    void refresh() {
        if (const auto radius = RoundedBox::enclosingRadius(view_)) {
            view_.setMask(RoundedBox::roundedRegion(view_.rect(), *radius, corners_));
        } else {
            view_.clearMask();
        }
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Show || type == QEvent::ParentChange || type == QEvent::Resize) refresh();
        // False passes the event on to the view.
        return false;
    }

private:
    QWidget& view_;
    RoundedBox::Corners corners_;
};

} // namespace

void RoundedBox::followEnclosingBox(QWidget& view, Corners corners) {
    auto* follower = new BoxCornerFollower(view, corners);
    view.installEventFilter(follower);
    follower->refresh();
}

void RoundedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = palette().color(QPalette::WindowText);
    border.setAlphaF(0.15);
    painter.setPen(QPen(border, 1));
    painter.setBrush(palette().color(QPalette::Base));
    // The half pixel inset keeps the 1 wide line wholly inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius_, cornerRadius_);
}

} // namespace Wexlo
