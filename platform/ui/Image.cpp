/*
 * Makes shared images from a bitmap, a bare size or the theme's computer icon, and encodes a
 * bitmap as PNG through an in-memory buffer.
 */
#include "platform/ui/Image.hpp"

#include <QBuffer>
#include <QIcon>
#include <QPixmap>

namespace platform::ui {

std::shared_ptr<Image> Image::fromBitmap(QImage bitmap) {
    // Read before the move, since the order in which constructor arguments are evaluated is not
    // fixed.
    const QSizeF size = bitmap.size();
    return std::shared_ptr<Image>(new Image(std::move(bitmap), size));
}

std::shared_ptr<Image> Image::empty(QSizeF size) { return std::shared_ptr<Image>(new Image(QImage(), size)); }

std::optional<std::vector<std::uint8_t>> Image::pngData() const {
    if (bitmap_.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !bitmap_.save(&buffer, "PNG")) return std::nullopt;
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

std::shared_ptr<Image> Image::coreTypeDevice(const std::string& /*model*/,
                                             const std::optional<std::string>& /*enclosureColor*/, QSizeF size) {
    // No system catalogue declares device-model types here, so every model
    // takes the generic computer picture.
    const QIcon icon = QIcon::fromTheme(QStringLiteral("computer"));
    std::shared_ptr<Image> image = icon.isNull() ? empty(size) : fromBitmap(icon.pixmap(size.toSize()).toImage());
    image->setTemplate(false);
    // fromBitmap() has set the size to the pixel size, which can differ from the one asked for
    // when the theme's icon is smaller.
    image->withSize(size);
    return image;
}

} // namespace platform::ui
