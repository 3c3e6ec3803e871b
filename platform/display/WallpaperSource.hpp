#pragma once

// Where the desktop's wallpaper is: GNOME's org.gnome.desktop.background
// "picture-uri" ("picture-uri-dark" while the dark theme is on).
//
// GUARANTEES
// - Only a "file://" URI naming a regular file gives a path (a link is
//   followed to a regular file); any other URI, a missing schema or key,
//   gives none.
// - Reads afresh on every call; never throws.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::display {

struct WallpaperOptions {
    std::string backgroundSchema = "org.gnome.desktop.background";
};

std::optional<std::filesystem::path> wallpaperFile(bool dark, const WallpaperOptions& options = {});

// The local path of a "file://" URI with its percent escapes decoded; none
// for any other URI or a malformed escape.
std::optional<std::filesystem::path> pathOfFileURI(const std::string& uri);

} // namespace platform::display
