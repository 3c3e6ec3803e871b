/*
 * Lists Qt's screens with their geometry, pixel ratio and the display ID of the DRM connector of
 * the same name.
 */
#include "platform/ui/ScreenList.hpp"

#include "platform/display/DrmDisplays.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace platform::ui {

using platform::display::ScreenInfo;

std::optional<std::uint32_t> displayIDForScreenName(const std::string& name,
                                                    const platform::display::DrmDisplays& displays) {
    if (name.empty()) return std::nullopt;
    std::optional<std::uint32_t> found;
    for (const auto& connector : displays.connectors()) {
        // Only the first dash separates the card from the connector: "card0-eDP-1" is cut after
        // "card0" and leaves "eDP-1" to compare.
        const auto dash = connector.name.find('-');
        if (dash == std::string::npos || connector.name.compare(dash + 1, std::string::npos, name) != 0) continue;
        if (connector.isActive()) return connector.displayID;
        // Kept as a fallback while the search goes on for an active connector of that name, such
        // as one on another card.
        if (!found) found = connector.displayID;
    }
    return found;
}

std::vector<ScreenInfo> screens() {
    // Built on the first call and reused by all later ones.
    static const platform::display::DrmDisplays displays;
    return screens(displays);
}

std::vector<ScreenInfo> screens(const platform::display::DrmDisplays& displays) {
    std::vector<ScreenInfo> result;
    if (QGuiApplication::instance() == nullptr) return result;
    for (const QScreen* screen : QGuiApplication::screens()) {
        ScreenInfo info;
        info.name = screen->name().toStdString();
        const QRect geometry = screen->geometry();
        info.geometry = {geometry.x(), geometry.y(), geometry.width(), geometry.height()};
        info.devicePixelRatio = screen->devicePixelRatio();
        info.displayID = displayIDForScreenName(info.name, displays);
        result.push_back(std::move(info));
    }
    return result;
}

} // namespace platform::ui
