/*
 * Saves a window's place and size as text in the defaults, restores them, and centres a window on
 * its screen. Saving and restoring both use the geometry without the window frame, so repeated
 * round trips do not shift the window.
 */
#include "WexUI/Qt/WindowFrame.hpp"

#include "platform/defaults/Defaults.hpp"

#include <QScreen>
#include <QWindow>

#include <sstream>

namespace WexUI {

namespace {

constexpr int kLargestSide = 100000;

std::string key(const std::string& name) { return "NSWindow Frame " + name; }

} // namespace

void restoreWindowFrame(QWindow& window, const platform::defaults::Defaults& settings, const std::string& name) {
    const auto stored = settings.value(key(name));
    const auto* text = stored ? stored->stringValue() : nullptr;
    if (!text) return;
    std::istringstream fields(*text);
    int x = 0, y = 0, width = 0, height = 0;
    std::string rest;
    // Exactly four integers are accepted: "10 20 300 200" passes, while a missing, non-numeric or
    // fifth field leaves the window as it was.
    if (!(fields >> x >> y >> width >> height) || (fields >> rest)) return;
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) return;
    // Positions may be negative, as on a screen left of or above the primary one.
    if (x < -kLargestSide || y < -kLargestSide || x > kLargestSide || y > kLargestSide) return;
    window.setGeometry(x, y, width, height);
}

void saveWindowFrame(const QWindow& window, platform::defaults::Defaults& settings, const std::string& name) {
    const auto frame = window.geometry();
    settings.setValue(WexBase::Value(std::to_string(frame.x()) + " " + std::to_string(frame.y()) + " " +
                                     std::to_string(frame.width()) + " " + std::to_string(frame.height())),
                      key(name));
}

void centerWindow(QWindow& window) {
    const auto* screen = window.screen();
    if (!screen) return;
    const auto area = screen->availableGeometry();
    const auto frame = window.frameGeometry();
    const auto margins = window.frameMargins();
    // Centres the outer frame, then adds the margins because setPosition() places the area inside
    // it. With 1920 free, a frame 816 wide and a left margin of 8, x is 552 + 8 = 560.
    window.setPosition(area.x() + (area.width() - frame.width()) / 2 + margins.left(),
                       area.y() + (area.height() - frame.height()) / 2 + margins.top());
}

} // namespace WexUI
