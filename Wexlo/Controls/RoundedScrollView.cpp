/*
 * Clips the scroll area's four corners through RoundedBox; the radius is looked up on each call
 * and not stored here.
 */
#include "Wexlo/Controls/RoundedScrollView.hpp"

#include "Wexlo/Controls/RoundedBox.hpp"

namespace Wexlo {

RoundedScrollView::RoundedScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    RoundedBox::followEnclosingBox(*this, RoundedBox::Corners::all);
}

std::optional<qreal> RoundedScrollView::cornerRadius() const { return RoundedBox::enclosingRadius(*this); }

} // namespace Wexlo
