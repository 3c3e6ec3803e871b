#pragma once

// How a widget draws an image under the system's accent colour, and the image
// operation that applies it where the platform level has it (15 and later).
//
//   auto mode = BackportedWidgetAccentedRenderingMode::accented;
//   QImage shown = backportedWidgetAccentedRenderingMode(icon, mode, QColor("#007aff"));

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <QColor>
#include <QImage>

#include <cstdint>
#include <optional>

namespace TellkitUI {

enum class BackportedWidgetAccentedRenderingMode : std::int64_t {
    accented = 0,
    desaturated = 1,
    accentedDesaturated = 2,
    fullColor = 3,
};

constexpr std::int64_t rawValue(BackportedWidgetAccentedRenderingMode mode) { return static_cast<std::int64_t>(mode); }

// A case for 0 to 3 only; none for every other value.
std::optional<BackportedWidgetAccentedRenderingMode> fromRawValue(std::int64_t raw);

// The image as a widget shows it, on a copy:
// - before platform level 15: unchanged, whatever the mode;
// - accented: the accent colour through the image's alpha (its colours gone);
// - desaturated: each pixel's luminance as grey, alpha kept;
// - accentedDesaturated: the grey of desaturated multiplied by the accent;
// - fullColor, or no mode: unchanged.
QImage backportedWidgetAccentedRenderingMode(
    const QImage& image, std::optional<BackportedWidgetAccentedRenderingMode> mode, const QColor& accent,
    const LodoFoundation::SoftwareVersion& platformLevel = LodoFoundation::SoftwareVersion::currentOS());

} // namespace TellkitUI
