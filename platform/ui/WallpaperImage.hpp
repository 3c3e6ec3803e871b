#pragma once

// A wallpaper file read as a picture of a screen's size.
//
// GUARANTEES
// - Only a regular file (no link to one, no device or pipe) of at most
//   maximumFileSize bytes is read, and the decoder allocates at most
//   maximumAllocationMB: a file the user's settings name cannot exhaust memory.
// - The picture covers the size given (scaled keeping its aspect ratio,
//   cropped to the middle), as the desktop shows it by default.
// - Any failure gives none. Safe on any thread (QImage is reentrant).

#include "platform/display/Bitmap.hpp"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace platform::display {
struct ScreenInfo;
}

namespace platform::ui {

inline constexpr std::uintmax_t maximumWallpaperFileSize = 64 * 1024 * 1024;
inline constexpr int maximumWallpaperAllocationMB = 512;

std::optional<QImage> loadWallpaper(const std::filesystem::path& file, QSize size);

// The desktop's wallpaper (its dark variant when `dark`) as a picture covering
// the screen's pixel size: what the desktop picture provider captures in the
// applications. None when the desktop names no wallpaper or it cannot be read.
std::shared_ptr<const platform::display::Bitmap> wallpaperPicture(const platform::display::ScreenInfo& screen,
                                                                  bool dark);

} // namespace platform::ui
