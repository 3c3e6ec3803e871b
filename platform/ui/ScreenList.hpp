#pragma once

// The screens the application shows windows on (Qt's QScreen), each matched
// to its DRM connector by name ("eDP-1" is the connector "card0-eDP-1") for
// its display ID. Use on the main thread; empty without a Qt application.

#include "platform/display/ScreenInfo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::display {
class DrmDisplays;
}

namespace platform::ui {

std::vector<platform::display::ScreenInfo> screens();
std::vector<platform::display::ScreenInfo> screens(const platform::display::DrmDisplays& displays);

// The display ID of the connector named "card<N>-<name>"; an active one wins.
std::optional<std::uint32_t> displayIDForScreenName(const std::string& name,
                                                    const platform::display::DrmDisplays& displays);

} // namespace platform::ui
