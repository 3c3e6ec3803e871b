/*
 * Reads a wallpaper file into an image that covers a given size exactly, and packs it as a bitmap
 * for a screen. The file is opened and checked before anything is decoded, and each failed step
 * ends with an empty result.
 */
#include "platform/ui/WallpaperImage.hpp"

#include "platform/display/ScreenInfo.hpp"
#include "platform/display/WallpaperSource.hpp"
#include "platform/ui/BitmapConversion.hpp"

#include <QFile>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::ui {

std::optional<QImage> loadWallpaper(const std::filesystem::path& file, QSize size) {
    if (size.isEmpty()) return std::nullopt;
    // One descriptor, opened without following a link and checked, then read:
    // the file cannot be swapped between the check and the read.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    struct stat status {};
    QFile device;
    // device.open() comes last: once it succeeds the QFile closes the descriptor, while the exits
    // before it need the close below.
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uintmax_t>(status.st_size) > maximumWallpaperFileSize ||
        !device.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return std::nullopt;
    }
    // The limit is static in QImageReader, so it holds for the whole process, and it must be set
    // before read().
    QImageReader::setAllocationLimit(maximumWallpaperAllocationMB);
    QImageReader reader(&device);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    const QImage covering = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    // A 4000x3000 picture for 1920x1080 is scaled to 1920x1440, so x is 0 and y is (1440 - 1080) /
    // 2 = 180.
    const int x = (covering.width() - size.width()) / 2;
    const int y = (covering.height() - size.height()) / 2;
    return covering.copy(x, y, size.width(), size.height());
}

std::shared_ptr<const platform::display::Bitmap> wallpaperPicture(const platform::display::ScreenInfo& screen,
                                                                  bool dark) {
    const auto file = platform::display::wallpaperFile(dark);
    if (!file) return nullptr;
    const auto size = screen.pixelSize();
    auto image = loadWallpaper(*file, QSize(size.width, size.height));
    if (!image) return nullptr;
    return std::make_shared<const platform::display::Bitmap>(toBitmap(*image));
}

} // namespace platform::ui
