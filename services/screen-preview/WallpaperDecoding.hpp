#pragma once

// Wallpapers as another process sends them: encoded pictures (PNG) by
// display ID, decoded here before they reach the lock screen.
//
// GUARANTEES
// - A picture larger than maximumWallpaperDataSize is not decoded; the
//   decoder allocates at most platform::ui::maximumWallpaperAllocationMB
//   (as for wallpaper files), so a sender cannot exhaust this process's memory.
// - A picture that is too large or does not decode is left out (its display
//   gets the default wallpaper) and named once in the rejected list.
// - Safe on any thread (QImage is reentrant).

#include "WexBase/Data.hpp"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace ScreenPreview {

inline constexpr std::size_t maximumWallpaperDataSize = 8 * 1024 * 1024;

struct DecodedWallpapers {
    std::map<std::uint32_t, QImage> pictures;
    // The display IDs whose pictures were left out.
    std::vector<std::uint32_t> rejected;
};

DecodedWallpapers decodeWallpapers(const std::map<std::uint32_t, WexBase::Data>& encoded);

} // namespace ScreenPreview
