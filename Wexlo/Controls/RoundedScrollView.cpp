#include "Wexlo/Controls/RoundedScrollView.hpp"

#include "Wexlo/Controls/RoundedBox.hpp"

#include <QEvent>

namespace Wexlo {

RoundedScrollView::RoundedScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

bool RoundedScrollView::event(QEvent* event) {
    const bool handled = QScrollArea::event(event);
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) refreshCorners();
    return handled;
}

void RoundedScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    refreshCorners();
}

void RoundedScrollView::refreshCorners() {
    cornerRadius_ = RoundedBox::enclosingRadius(*this);
    // Outside a box nothing changes.
    if (cornerRadius_) setMask(RoundedBox::roundedRegion(rect(), *cornerRadius_, RoundedBox::Corners::all));
}

} // namespace Wexlo
