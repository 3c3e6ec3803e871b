/*
 * Recolours an image pixel by pixel for an accent mode, and turns raw numbers into modes. Each
 * pixel keeps its alpha in every mode, so the shape of the picture stays.
 */
#include "feedback-ui/BackportedWidgetAccentedRenderingMode.hpp"

#include <QtGui/qrgb.h>

namespace TellkitUI {

namespace {

constexpr std::int64_t kAccentedRenderingMajor = 15;

// Rec. 601 luma, as qGray.
int luminance(QRgb pixel) { return qGray(pixel); }

} // namespace

// The bound is fullColor, the highest case, so a case added above it must move the bound. 3 gives
// fullColor; -1 and 4 give none.
std::optional<BackportedWidgetAccentedRenderingMode> fromRawValue(std::int64_t raw) {
    if (raw < 0 || raw > rawValue(BackportedWidgetAccentedRenderingMode::fullColor)) return std::nullopt;
    return static_cast<BackportedWidgetAccentedRenderingMode>(raw);
}

QImage backportedWidgetAccentedRenderingMode(const QImage& image, std::optional<BackportedWidgetAccentedRenderingMode> mode,
                                             const QColor& accent, const LodoFoundation::SoftwareVersion& platformLevel) {
    using Mode = BackportedWidgetAccentedRenderingMode;
    // The loop dereferences mode without a check of its own and relies on this return.
    if (platformLevel.major < kAccentedRenderingMajor || !mode || *mode == Mode::fullColor || image.isNull()) return image;
    // Straight (not premultiplied) alpha, so colours can be replaced pixel by pixel.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // QColor::rgb() leaves out the accent's own alpha, so a translucent accent tints like an
    // opaque one.
    const QRgb tint = accent.rgb();
    for (int y = 0; y < result.height(); ++y) {
        // The non-const scanLine() detaches shared pixels, so an input already in ARGB32 is not
        // written through.
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            const int grey = luminance(pixel);
            switch (*mode) {
            case Mode::accented:
                line[x] = qRgba(qRed(tint), qGreen(tint), qBlue(tint), alpha);
                break;
            case Mode::desaturated:
                line[x] = qRgba(grey, grey, grey, alpha);
                break;
            case Mode::accentedDesaturated:
                // White takes the full tint and black stays black; a tint channel of 200 at grey
                // 128 gives 200 * 128 / 255 = 100.
                line[x] = qRgba(qRed(tint) * grey / 255, qGreen(tint) * grey / 255, qBlue(tint) * grey / 255, alpha);
                break;
            case Mode::fullColor:
                break;
            }
        }
    }
    return result;
}

} // namespace TellkitUI
