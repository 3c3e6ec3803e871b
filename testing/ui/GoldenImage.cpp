/*
 * Compares a rendered picture with a stored PNG pixel by pixel and turns the outcome into a test
 * result. The golden's path comes from folder and name; then either the picture is saved there, or
 * the golden is loaded and compared, and a mismatch leaves files for inspection and adds a
 * failure. Two environment variables, read on every call, choose the mode and the output folder,
 * so a test can change them between calls.
 */
#include "testing/ui/GoldenImage.hpp"

#include <QColor>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace WexTesting {

ImageComparison compareImages(const QImage& actualImage, const QImage& expectedImage, GoldenTolerance tolerance) {
    ImageComparison comparison;
    // Leaves the defaults: no match, share 1, null diff. A golden that could not be loaded ends
    // here too, since its size is 0x0 and a non-null picture's is not.
    if (actualImage.isNull() || actualImage.size() != expectedImage.size()) return comparison;
    // Both become 32-bit ARGB so that the scan lines can be read as QRgb, whatever format came in.
    const QImage actual = actualImage.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedImage.convertToFormat(QImage::Format_ARGB32);
    comparison.diff = QImage(expected.size(), QImage::Format_ARGB32);
    std::size_t differing = 0;
    for (int y = 0; y < expected.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* e = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        auto* d = reinterpret_cast<QRgb*>(comparison.diff.scanLine(y));
        for (int x = 0; x < expected.width(); ++x) {
            // The limit itself still passes: at the default 24, red 100 against 124 is equal,
            // against 125 it differs.
            const bool differs = std::abs(qRed(a[x]) - qRed(e[x])) > tolerance.channel ||
                                 std::abs(qGreen(a[x]) - qGreen(e[x])) > tolerance.channel ||
                                 std::abs(qBlue(a[x]) - qBlue(e[x])) > tolerance.channel ||
                                 std::abs(qAlpha(a[x]) - qAlpha(e[x])) > tolerance.channel;
            if (differs) {
                ++differing;
                d[x] = qRgb(255, 0, 0);
            } else {
                // Squeezes grey 0 to 255 into 192 to 255 (0 gives 192, 255 gives 192 + 63), light
                // enough for the red to stand out.
                const int grey = 192 + qGray(e[x]) / 4;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const auto pixels = static_cast<double>(expected.width()) * expected.height();
    comparison.differingShare = pixels > 0 ? static_cast<double>(differing) / pixels : 0;
    // At the default share of 0.002 a 100x60 picture, 6000 pixels, passes with 12 differing pixels
    // and fails with 13.
    comparison.matches = comparison.differingShare <= tolerance.pixelShare;
    return comparison;
}

std::filesystem::path goldenOutputFolder() {
    if (const char* folder = std::getenv("WEXLO_GOLDEN_OUTPUT"); folder && *folder) return folder;
    return std::filesystem::temp_directory_path() / "wexlo-golden";
}

void expectMatchesGoldenIn(const std::filesystem::path& goldenFolder, const QImage& image, std::string_view name,
                           GoldenTolerance tolerance) {
    const auto goldenPath = goldenFolder / (std::string(name) + ".png");
    // Only the exact value 1 updates; the old golden is overwritten without any comparison.
    if (const char* update = std::getenv("WEXLO_UPDATE_GOLDEN"); update && std::string(update) == "1") {
        std::filesystem::create_directories(goldenFolder);
        EXPECT_TRUE(image.save(QString::fromStdString(goldenPath.string()), "PNG")) << goldenPath;
        return;
    }
    const QImage golden(QString::fromStdString(goldenPath.string()));
    const auto comparison = compareImages(image, golden, tolerance);
    if (comparison.matches) return;

    const auto output = goldenOutputFolder();
    // The error code form does not throw when the folder cannot be made, so the failure below is
    // still reported.
    std::error_code ignored;
    std::filesystem::create_directories(output, ignored);
    const auto actualPath = output / (std::string(name) + ".actual.png");
    const auto diffPath = output / (std::string(name) + ".diff.png");
    image.save(QString::fromStdString(actualPath.string()), "PNG");
    if (!comparison.diff.isNull()) comparison.diff.save(QString::fromStdString(diffPath.string()), "PNG");
    // Asked before the sizes, because a missing golden also differs in size and would be reported
    // as 0x0.
    if (golden.isNull()) {
        ADD_FAILURE() << "no golden image " << goldenPath << "; the actual picture is " << actualPath
                      << " (WEXLO_UPDATE_GOLDEN=1 writes it as the golden)";
    } else if (golden.size() != image.size()) {
        ADD_FAILURE() << name << ": size " << image.width() << "x" << image.height() << " against the golden's "
                      << golden.width() << "x" << golden.height() << "; actual picture " << actualPath;
    } else {
        ADD_FAILURE() << name << ": " << comparison.differingShare * 100 << "% of the pixels differ (at most "
                      << tolerance.pixelShare * 100 << "% may); actual " << actualPath << ", diff " << diffPath;
    }
}

} // namespace WexTesting
