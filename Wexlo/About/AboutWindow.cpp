/*
 * Sets up a frameless, transparent window, masks its input to a rectangle and announces an
 * accepted close.
 */
#include "Wexlo/About/AboutWindow.hpp"

#include <QCloseEvent>
#include <QRegion>

namespace Wexlo {

AboutWindow::AboutWindow(QRect contentRect) {
    // Tool windows stay out of the task bar and switcher.
    setFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::NoDropShadowWindowHint);
    setColor(Qt::transparent);
    setGeometry(contentRect);
}

void AboutWindow::enableCaptureOnlyEventRegion(QRect cardRect) {
    if (!cardRect.isEmpty()) setMask(QRegion(cardRect));
}

void AboutWindow::closeEvent(QCloseEvent* event) {
    QQuickWindow::closeEvent(event);
    // An ignored close event leaves the window open, so nothing is announced.
    if (!event->isAccepted()) return;
    // Raised around the emit so that receivers can see that deleting the window now is too early.
    closing_ = true;
    emit willClose();
    closing_ = false;
}

} // namespace Wexlo
