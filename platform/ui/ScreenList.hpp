#pragma once

// The screens the application shows windows on (Qt's QScreen), each matched
// to its DRM connector by name ("eDP-1" is the connector "card0-eDP-1") for
// its display ID. Use on the main thread; empty without a Qt application.

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::display {
class DrmDisplays;
}

namespace platform::ui {

struct ScreenInfo {
    std::string name;
    QRect geometry;
    double devicePixelRatio = 1;
    // The DRM connector's display ID; none when no connector has the name.
    std::optional<std::uint32_t> displayID;

    // The screen's size in pixels.
    QSize pixelSize() const;
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

std::vector<ScreenInfo> screens();
std::vector<ScreenInfo> screens(const platform::display::DrmDisplays& displays);

// The display ID of the connector named "card<N>-<name>"; an active one wins.
std::optional<std::uint32_t> displayIDForScreenName(const std::string& name,
                                                    const platform::display::DrmDisplays& displays);

} // namespace platform::ui
