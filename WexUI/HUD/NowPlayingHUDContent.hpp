#pragma once

// What the Now Playing HUD shows: the item playing at the local origin (its
// title, its subtitle — the chapter, else the artist —, its album and its
// artwork's PNG bytes), the application that plays it and the style to draw
// it in. A value its controller makes and its window draws.
//
// Titles, artists, albums and application names come from the players:
// plain text, never markup.
//
//   auto content = NowPlayingHUDContent::make(container, NowPlayingHUDStyle::compact);

#include "WexCore/Preferences/NowPlayingHUDStyle.hpp"
#include "WexBase/Data.hpp"
#include "now-playing/model/NowPlayingContainer.hpp"

#include <optional>
#include <string>

namespace WexUI {

struct NowPlayingHUDContent {
    std::string itemID{};
    std::string title{};
    std::optional<std::string> subtitle{};
    std::optional<std::string> album{};
    // PNG bytes; none: the window draws a note.
    std::optional<WexBase::Data> artwork{};
    // The playing application's identifier (its desktop-file id) and name.
    std::string applicationID{};
    std::string applicationName{};
    bool isPlaying = false;
    WexCore::NowPlayingHUDStyle style = WexCore::NowPlayingHUDStyle::compact;

    // None when the container holds no item, or only the placeholder.
    static std::optional<NowPlayingHUDContent> make(const WexNowPlaying::NowPlayingContainer& container,
                                                    WexCore::NowPlayingHUDStyle style);

    friend bool operator==(const NowPlayingHUDContent&, const NowPlayingHUDContent&) = default;
};

} // namespace WexUI
