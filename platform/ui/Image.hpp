#pragma once

// A picture with a display size, held by reference: as with the platform's
// image type, changing the size through one holder changes it for all.
// Use on the main thread.
//
//   auto image = platform::ui::Image::fromBitmap(QImage(":/artwork.png"));
//   image->withSize(QSizeF(64, 64));
//   auto png = image->pngData();

#include <QImage>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Image {
public:
    // The bitmap, displayed at its pixel size.
    static std::shared_ptr<Image> fromBitmap(QImage bitmap);
    // An image without a bitmap, displayed at the given size.
    static std::shared_ptr<Image> empty(QSizeF size);

    const QImage& bitmap() const { return bitmap_; }
    QSizeF size() const { return size_; }
    // Sets the display size and returns this same image (no copy).
    Image& withSize(QSizeF size) {
        size_ = size;
        return *this;
    }
    // A template image is drawn in the current tint, not in its own colours.
    bool isTemplate() const { return template_; }
    void setTemplate(bool isTemplate) { template_ = isTemplate; }

    // The bitmap's PNG encoding; absent when there is no bitmap or it cannot
    // be encoded.
    std::optional<std::vector<std::uint8_t>> pngData() const;

    // The picture of a computer model: this platform declares no per-model
    // artwork, so it is the icon theme's "computer" icon, or an empty image
    // when the theme has none. Never a template; displayed at `size`.
    static std::shared_ptr<Image> coreTypeDevice(const std::string& model,
                                                 const std::optional<std::string>& enclosureColor, QSizeF size);

private:
    Image(QImage bitmap, QSizeF size) : bitmap_(std::move(bitmap)), size_(size) {}

    QImage bitmap_;
    QSizeF size_;
    bool template_ = false;
};

} // namespace platform::ui
