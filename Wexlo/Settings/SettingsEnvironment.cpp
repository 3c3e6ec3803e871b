/*
 * Answers from Qt which screen area a settings window may use, and places a window by its outer
 * frame, reading screens and margins anew at each call and keeping no state.
 */
#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace Wexlo {

namespace {

// The margin the settings window keeps from the edges of the visible frame.
constexpr double kScreenMargin = 12;

// A side of at least 1 keeps at least 1: 1920 gives 12, 20 gives 9.5 (19 / 2), and 0 gives 0
// rather than a negative inset.
double inset(double size) { return std::min(std::max((size - 1) / 2, 0.0), kScreenMargin); }

} // namespace

QRectF settingsWindowBounds(const QRectF& visibleFrame) {
    const double dx = inset(visibleFrame.width());
    const double dy = inset(visibleFrame.height());
    return visibleFrame.adjusted(dx, dy, -dx, -dy);
}

std::optional<QRect> qtVisibleFrameForWindow(const QWidget* window) {
    QScreen* screen = nullptr;
    // windowHandle() is null until the native window exists, and for ordinary child widgets, so
    // those get the primary screen.
    if (window != nullptr && window->windowHandle() != nullptr) screen = window->windowHandle()->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr && !QGuiApplication::screens().isEmpty()) screen = QGuiApplication::screens().first();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry();
}

std::optional<QRect> qtMainScreenVisibleFrame() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return std::nullopt;
    return screen->availableGeometry();
}

void qtSetWindowFrame(QWidget* window, const QRectF& frame) {
    // The decorations around the client area, as the window has them now.
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    const QRect target = frame.toRect();
    // With only a 30-pixel title bar, the top moves down by 30 and a frame 630 high gives a client
    // area 600 high.
    window->setGeometry(target.adjusted(inner.left() - outer.left(), inner.top() - outer.top(),
                                        inner.right() - outer.right(), inner.bottom() - outer.bottom()));
}

} // namespace Wexlo
