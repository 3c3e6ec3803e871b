#pragma once

// A screen the desktop shows windows on, in plain values: the user-interface
// layer lists them (platform::ui::screens(), from Qt's screens), and the
// services below the user interface hold and pass them on without Qt.
//
//   for (const auto& screen : platform::ui::screens())
//       if (screen.displayID) controller->activate(screen);

#include <cstdint>
#include <optional>
#include <string>

namespace platform::display {

// A rectangle of the desktop in device-independent pixels.
struct ScreenGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const ScreenGeometry&, const ScreenGeometry&) = default;
};

struct PixelSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct ScreenInfo {
    std::string name;
    ScreenGeometry geometry;
    double devicePixelRatio = 1;
    // The DRM connector's display ID; none when no connector has the name.
    std::optional<std::uint32_t> displayID;

    // The screen's size in device pixels (its geometry times the ratio, rounded).
    PixelSize pixelSize() const;
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

} // namespace platform::display
