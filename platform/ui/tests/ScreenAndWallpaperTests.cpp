// Screens matched to DRM connectors by name, wallpaper files read as a
// screen's picture with their safety limits, and pictures handed to the
// Qt-free layers as bitmaps.

#include "platform/display/DrmDisplays.hpp"
#include "platform/ui/BitmapConversion.hpp"
#include "platform/ui/ScreenList.hpp"
#include "platform/ui/WallpaperImage.hpp"
#include "testing/TemporaryFolder.hpp"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace platform::ui {
namespace {

// Lays out one connector as a folder with the three files the display list is read from. "enabled"
// follows from the status, so only a connected one is active. Each stream is a temporary that
// closes at the end of its statement, so the content is on disk before a reader opens it.
void connector(const std::filesystem::path& root, const std::string& name, const std::string& status, int id) {
    std::filesystem::create_directories(root / name);
    std::ofstream(root / name / "status") << status << "\n";
    std::ofstream(root / name / "enabled") << (status == "connected" ? "enabled" : "disabled") << "\n";
    std::ofstream(root / name / "connector_id") << id << "\n";
}

TEST(ScreenList, ScreensFindTheirConnectorByNameActiveFirst) {
    WexTesting::TemporaryFolder folder;
    connector(folder.path(), "card0-eDP-1", "connected", 40);
    connector(folder.path(), "card0-HDMI-A-1", "disconnected", 41);
    connector(folder.path(), "card1-HDMI-A-1", "connected", 50);
    const platform::display::DrmDisplays displays(folder.path());
    // HDMI-A-1 exists on both cards, disconnected as 41 and connected as 50, and the connected one
    // has to win although its card comes second. "1" is the tail of each folder name and the empty
    // string is part of any name, so these two rows show that a partial match does not count.
    for (const auto& [name, id] : std::vector<std::pair<std::string, std::optional<std::uint32_t>>>{
             {"eDP-1", 40}, {"HDMI-A-1", 50}, {"DP-1", std::nullopt}, {"", std::nullopt}, {"1", std::nullopt}}) {
        EXPECT_EQ(displayIDForScreenName(name, displays), id) << name;
    }
    // The offscreen platform's screen has no connector.
    const auto listed = screens(displays);
    // Stops here on an empty list, because front() needs at least one element.
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front().displayID, std::nullopt);
    const auto geometry = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(listed.front().geometry,
              (platform::display::ScreenGeometry{geometry.x(), geometry.y(), geometry.width(), geometry.height()}));
}

// Pixels are listed row by row, so (1, 0) is index 1 and (2, 1) is index 5 in a picture 3 wide.
// The source is not premultiplied: red 255 at alpha 128 becomes 255 * 128 / 255 = 128, which gives
// 0x80800000, while opaque pixels keep their values.
TEST(BitmapConversion, PixelsCrossBothWaysExactlyAndPremultiplied) {
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 255));
    image.setPixelColor(1, 0, QColor(255, 0, 0, 128)); // half-transparent red
    image.setPixelColor(2, 1, QColor(0, 255, 0));
    const auto bitmap = toBitmap(image);
    ASSERT_EQ(bitmap.width, 3);
    ASSERT_EQ(bitmap.height, 2);
    EXPECT_EQ(bitmap.pixels, (std::vector<std::uint32_t>{0xFF0000FF, 0x80800000, 0xFF0000FF,
                                                         0xFF0000FF, 0xFF0000FF, 0xFF00FF00}));
    EXPECT_EQ(toImage(bitmap), image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    EXPECT_EQ(toBitmap(toImage(bitmap)), bitmap);
}

TEST(BitmapConversion, EmptyOrShortBitmapsGiveNoImage) {
    EXPECT_EQ(toBitmap(QImage()), platform::display::Bitmap{});
    // The second bitmap needs 2 * 2 = 4 pixels and has 3. The third has negative sides whose
    // product is 1, equal to its pixel count, so comparing the product alone would let it through.
    for (const auto& bitmap : {platform::display::Bitmap{}, platform::display::Bitmap{2, 2, {1, 2, 3}},
                               platform::display::Bitmap{-1, -1, {1}}}) {
        EXPECT_TRUE(toImage(bitmap).isNull()) << bitmap.width << "x" << bitmap.height;
    }
}

// Writes picture files into a temporary folder of its own for each test, so names can repeat
// between tests.
class WallpaperImageTest : public ::testing::Test {
protected:
    std::filesystem::path picture(const std::string& name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const auto path = folder.path() / name;
        // A non-fatal check, since the fatal kind returns without a value and cannot be used in a
        // function that returns a path.
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
        return path;
    }
    // Rewrites a PNG's header to claim side × side pixels.
    static std::filesystem::path claimingSize(const std::filesystem::path& path, std::uint32_t side) {
        // Changes the file in place and returns the same path; the pixel data stays as it was, so
        // the file remains small. Bytes 16 to 19 hold the width and 20 to 23 the height, highest
        // byte first: 40000 is 0x9C40 and is written as 00 00 9C 40.
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Signature (8), length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
        for (int field = 0; field < 2; ++field) {
            for (int byte = 0; byte < 4; ++byte)
                bytes[16 + field * 4 + byte] = static_cast<char>((side >> (24 - 8 * byte)) & 0xFF);
        }
        // The checksum has to match the new header, or a decoder could refuse the file as damaged
        // before it looks at the size. It is the usual CRC-32, taken over the chunk's type and its
        // 13 data bytes, 12 to 28, and stored behind them at 29 to 32.
        std::uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t index = 12; index < 29; ++index) {
            // The cast keeps bytes above 0x7F from being sign-extended into the upper bits of the
            // sum.
            crc ^= static_cast<unsigned char>(bytes[index]);
            for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        for (int byte = 0; byte < 4; ++byte) bytes[29 + byte] = static_cast<char>((crc >> (24 - 8 * byte)) & 0xFF);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    WexTesting::TemporaryFolder folder;
};

TEST_F(WallpaperImageTest, PictureCoversTheScreenKeepingItsAspect) {
    // To cover 200 by 200, a 400 by 100 picture is scaled by the larger of 0.5 and 2, giving 800
    // by 200, and only 200 of its width remain.
    const auto loaded = loadWallpaper(picture("wide.png", QSize(400, 100)), QSize(200, 200));
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->size(), QSize(200, 200));
    EXPECT_EQ(loaded->pixelColor(100, 100), QColor(Qt::blue));
}

TEST_F(WallpaperImageTest, OnlyRegularReadableFilesWithinTheLimitsAreRead) {
    const auto real = picture("real.png", QSize(10, 10));
    std::filesystem::create_symlink(real, folder.path() / "link.png");
    std::ofstream(folder.path() / "garbage.png") << "not a picture";
    std::filesystem::create_directories(folder.path() / "folder.png");
    {
        // Seeking to the limit and writing one byte makes the file exactly one byte too long. The
        // block closes the stream, so the full length is there when the file is loaded.
        std::ofstream huge(folder.path() / "huge.png", std::ios::binary);
        huge.seekp(static_cast<std::streamoff>(maximumWallpaperFileSize));
        huge.put('\0');
    }
    for (const auto* name : {"link.png", "garbage.png", "folder.png", "huge.png", "missing.png"}) {
        EXPECT_EQ(loadWallpaper(folder.path() / name, QSize(10, 10)), std::nullopt) << name;
    }
    // The file is a valid picture, so the refusal comes from the target size, which is invalid
    // when default-constructed.
    EXPECT_EQ(loadWallpaper(real, QSize()), std::nullopt);
    // A small file whose header claims more pixels than the allocation limit allows.
    EXPECT_EQ(loadWallpaper(claimingSize(picture("vast.png", QSize(10, 10)), 40000), QSize(10, 10)), std::nullopt);
}

} // namespace
} // namespace platform::ui
