/*
 * Sorts encoded wallpapers into decoded pictures and rejected display IDs, checking the size
 * before Qt reads a byte.
 */
#include "services/screen-preview/WallpaperDecoding.hpp"

#include "platform/ui/WallpaperImage.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace ScreenPreview {

namespace {

std::optional<QImage> decodeWallpaper(const WexBase::Data& data) {
    // Empty data counts as rejected. Exactly 8388608 bytes still passes; one more does not.
    if (data.empty() || data.size() > maximumWallpaperDataSize) return std::nullopt;
    // fromRawData copies nothing, so data must outlive the buffer and the reader, as it does
    // within this call.
    const auto bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    // This limit is static in QImageReader and holds for the whole process.
    QImageReader::setAllocationLimit(platform::ui::maximumWallpaperAllocationMB);
    QImageReader reader(&buffer);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    return image;
}

} // namespace

DecodedWallpapers decodeWallpapers(const std::map<std::uint32_t, WexBase::Data>& encoded,
                                   const std::optional<std::set<std::uint32_t>>& displays) {
    DecodedWallpapers result;
    for (const auto& [displayID, data] : encoded) {
        // A display not asked for is skipped silently and does not appear in rejected.
        if (displays && displays->count(displayID) == 0) continue;
        if (auto image = decodeWallpaper(data)) result.pictures.emplace(displayID, std::move(*image));
        else result.rejected.push_back(displayID);
    }
    return result;
}

} // namespace ScreenPreview
