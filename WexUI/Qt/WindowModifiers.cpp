/*
 * Changes a window's title bar flags and a content's minimum height, given any widget inside that
 * window.
 */
#include "WexUI/Qt/WindowModifiers.hpp"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace WexUI {

void glassWindowCloseButtonHidden(QWidget& widget, bool hidden) {
    QWidget& window = *widget.window();
    // When both flags already match, return early: setting them again would hide and re-create the
    // window for nothing.
    if (window.windowFlags().testFlag(Qt::WindowCloseButtonHint) == !hidden &&
        window.windowFlags().testFlag(Qt::CustomizeWindowHint)) {
        return;
    }
    // Read first, because setWindowFlag hides the window.
    const bool visible = window.isVisible();
    // A change of flags re-creates the native window: it must be shown again.
    window.setWindowFlag(Qt::CustomizeWindowHint, true);
    window.setWindowFlag(Qt::WindowTitleHint, true);
    window.setWindowFlag(Qt::WindowCloseButtonHint, !hidden);
    if (visible) window.show();
}

void onboardingContentHeight(QWidget& content, double minimum) {
    content.setMinimumHeight(static_cast<int>(std::ceil(std::max(0.0, minimum))));
}

} // namespace WexUI
