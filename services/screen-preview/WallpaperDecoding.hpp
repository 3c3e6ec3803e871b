#pragma once

// Wallpapers as another process sends them: encoded pictures (PNG) by
// display ID, decoded here before they reach the lock screen.
//
// GUARANTEES
// - A picture larger than maximumWallpaperDataSize is not decoded; the
//   decoder allocates at most platform::ui::maximumWallpaperAllocationMB
//   (as for wallpaper files), so a sender cannot exhaust this process's memory.
// - Only the pictures of the displays asked for are decoded (the others
//   would never be shown), so at most one decoded picture per screen is held.
// - A picture that is too large or does not decode is left out (its display
//   gets the default wallpaper) and named once in the rejected list.
// - Safe on any thread (QImage is reentrant).

#include "WexBase/Data.hpp"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace ScreenPreview {

inline constexpr std::size_t maximumWallpaperDataSize = 8 * 1024 * 1024;

struct DecodedWallpapers {
    std::map<std::uint32_t, QImage> pictures;
    // The display IDs whose pictures were left out.
    std::vector<std::uint32_t> rejected;
};

// Decodes the pictures of `displays`; every picture when there is no such set.
DecodedWallpapers decodeWallpapers(const std::map<std::uint32_t, WexBase::Data>& encoded,
                                   const std::optional<std::set<std::uint32_t>>& displays = std::nullopt);

} // namespace ScreenPreview
