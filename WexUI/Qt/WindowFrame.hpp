#pragma once

// A window's frame kept across launches under a name in the application's
// settings, as "NSWindow Frame <name>" = "x y width height" (whole pixels),
// and centring a window on its screen.
//
// A stored frame is outside input: anything but four whole numbers with a
// width and height from 1 to 100000 is ignored, and the window keeps its
// frame.

#include <string>

class QWindow;

namespace platform::defaults {
class Defaults;
}

namespace WexUI {

// Gives the window the frame stored under `name`, when there is a valid one.
void restoreWindowFrame(QWindow& window, const platform::defaults::Defaults& settings, const std::string& name);
// Stores the window's frame under `name`.
void saveWindowFrame(const QWindow& window, platform::defaults::Defaults& settings, const std::string& name);
// Centres the window's frame on the available area of its screen.
void centerWindow(QWindow& window);

} // namespace WexUI
