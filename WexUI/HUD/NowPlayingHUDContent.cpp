/*
 * Flattens a now-playing container into a plain value that can be compared and drawn; a container
 * without a real item gives no value at all.
 */
#include "WexUI/HUD/NowPlayingHUDContent.hpp"

namespace WexUI {

std::optional<NowPlayingHUDContent> NowPlayingHUDContent::make(const WexNowPlaying::NowPlayingContainer& container,
                                                               WexCore::NowPlayingHUDStyle style) {
    const auto& info = container.nowPlayingInfo;
    if (!info || info->isPlaceholder()) return std::nullopt;
    NowPlayingHUDContent content{
        .itemID = info->id,
        .title = info->title,
        .subtitle = info->subtitle(),
        .album = info->album,
        .artwork = info->artwork.wrappedValue,
        .isPlaying = info->playback.isPlaying(),
        .style = style,
    };
    // A container without a process still gives content: both application strings then stay empty.
    if (container.process) {
        content.applicationID = container.process->displayBundleIdentifier();
        content.applicationName = container.process->name;
    }
    return content;
}

} // namespace WexUI
