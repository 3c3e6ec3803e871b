/*
 * Copies pixels between QImage and Bitmap, with premultiplied 32-bit ARGB as the common format. A
 * Bitmap holds its rows back to back, so pixel (x, y) sits at y * width + x.
 */
#include "platform/ui/BitmapConversion.hpp"

#include <algorithm>
#include <cstddef>

namespace platform::ui {

using platform::display::Bitmap;

Bitmap toBitmap(const QImage& image) {
    if (image.isNull()) return {};
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Bitmap bitmap{converted.width(), converted.height(), {}};
    bitmap.pixels.reserve(static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height));
    // Copied line by line, because a QImage's lines may be further apart than width x 4 bytes.
    for (int row = 0; row < converted.height(); ++row) {
        const auto* line = reinterpret_cast<const std::uint32_t*>(converted.constScanLine(row));
        bitmap.pixels.insert(bitmap.pixels.end(), line, line + converted.width());
    }
    return bitmap;
}

QImage toImage(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height))
        return {};
    QImage image(bitmap.width, bitmap.height, QImage::Format_ARGB32_Premultiplied);
    // Qt gives a null image when it cannot allocate the pixels.
    if (image.isNull()) return {};
    for (int row = 0; row < bitmap.height; ++row) {
        // Widened before multiplying, so a large row offset does not overflow int.
        const auto first = bitmap.pixels.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width;
        std::copy(first, first + bitmap.width, reinterpret_cast<std::uint32_t*>(image.scanLine(row)));
    }
    return image;
}

} // namespace platform::ui
