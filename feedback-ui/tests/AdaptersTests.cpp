/*
 * Checks three interface pieces: the widget image operation, the glass container and button style,
 * and the spinner. The image tests need no window; they call the operation on a small picture and
 * compare pixels for platform versions 14 and 15. The glass and spinner tests load QML through
 * TellkitScene and look items up by objectName. The glass test compares a grabbed picture with a
 * golden image for each look, while the spinner test watches a signal to show that updates leave
 * the animation alone.
 */
#include "feedback-ui/BackportedWidgetAccentedRenderingMode.hpp"

#include "TellkitScene.hpp"

#include "platform/ui/QmlSignal.hpp"
#include "testing/ui/GoldenImage.hpp"

#include <QSignalSpy>

namespace TellkitUI {
namespace {

using Mode = BackportedWidgetAccentedRenderingMode;
using LodoFoundation::SoftwareVersion;
using TellkitUITesting::TellkitScene;

TEST(BackportedWidgetAccentedRenderingMode, RawValuesZeroToThreeOnly) {
    const std::vector<std::pair<std::int64_t, std::optional<Mode>>> table = {
        {0, Mode::accented}, {1, Mode::desaturated}, {2, Mode::accentedDesaturated},
        {3, Mode::fullColor}, {4, std::nullopt},     {-1, std::nullopt},
    };
    for (const auto& [raw, mode] : table) {
        // The raw number is streamed into the message, because a failing row in a loop would
        // otherwise not say which one it was. The numbers 4 and -1 sit just outside the range on
        // both sides and must give no mode.
        EXPECT_EQ(fromRawValue(raw), mode) << raw;
        if (mode) EXPECT_EQ(rawValue(*mode), raw);
    }
}

// A half-transparent orange square on a transparent ground.
QImage sample() {
    // ARGB32 stores colours without multiplying them by alpha, so 240, 120, 30 at alpha 128 reads
    // back exactly. A premultiplied format would round the channels and spoil the exact
    // comparisons.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Just the four middle pixels, 1 and 2 on each axis, are coloured. Pixel (1, 1) then probes
    // the recolouring and (0, 0) the untouched ground.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 3; ++x) image.setPixel(x, y, qRgba(240, 120, 30, 128));
    return image;
}

TEST(BackportedWidgetAccentedRenderingMode, TheImageOperationByPlatformLevel) {
    const QColor accent(0, 122, 255);
    const QImage image = sample();
    const SoftwareVersion sonoma{14, 0, 0};
    const SoftwareVersion sequoia{15, 0, 0};
    // On 14 each mode must return the input unchanged. On 15 the same holds just for no mode and
    // for fullColor, checked after this loop.
    for (const auto mode : {Mode::accented, Mode::desaturated, Mode::accentedDesaturated, Mode::fullColor})
        EXPECT_EQ(backportedWidgetAccentedRenderingMode(image, mode, accent, sonoma), image) << rawValue(mode);
    EXPECT_EQ(backportedWidgetAccentedRenderingMode(image, std::nullopt, accent, sequoia), image);
    EXPECT_EQ(backportedWidgetAccentedRenderingMode(image, Mode::fullColor, accent, sequoia), image);

    // qGray weighs the channels as (11 * 240 + 16 * 120 + 5 * 30) / 32, which is 147 in whole
    // numbers. The accentedDesaturated row scales the accent by it: 122 * 147 / 255 gives 70 and
    // 255 * 147 / 255 gives 147, with alpha kept at 128.
    const int grey = qGray(qRgb(240, 120, 30));
    const std::vector<std::pair<Mode, QRgb>> expected = {
        {Mode::accented, qRgba(0, 122, 255, 128)},
        {Mode::desaturated, qRgba(grey, grey, grey, 128)},
        {Mode::accentedDesaturated, qRgba(0, 122 * grey / 255, 255 * grey / 255, 128)},
    };
    for (const auto& [mode, pixel] : expected) {
        const QImage shown = backportedWidgetAccentedRenderingMode(image, mode, accent, sequoia);
        EXPECT_EQ(shown.pixel(1, 1), pixel) << rawValue(mode);
        EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 0) << "transparent stays transparent";
    }
}

const QByteArray glassScene = R"(
import QtQuick
import Wexlo.Ui
import TellkitUI
Rectangle {
    color: "#8aa2c8"
    TellkitGlassEffectContainer {
        objectName: "container"
        x: 10; y: 10
        Row {
            spacing: 8
            TellkitGlassButtonStyle { text: "Cancel" }
            TellkitGlassButtonStyle { objectName: "prominent"; text: "Send"; prominent: true }
        }
    }
}
)";

TEST(TellkitGlassAdapters, GlassFromLevel26DefaultLookBefore) {
    // Each row pairs a major version with its golden picture and with whether the container's
    // layer is enabled, so the same QML is checked for both looks.
    for (const auto& [major, golden, layered] :
         {std::tuple{26, "adapters-glass", true}, std::tuple{14, "adapters-default", false}}) {
        TellkitScene scene;
        auto* root = scene.show(glassScene, {240, 50}, major);
        ASSERT_TRUE(root);
        auto* container = WexTesting::find<QQuickItem>(root, "container");
        ASSERT_TRUE(container);
        // Before 26 the container adds nothing: no layer of its own.
        EXPECT_EQ(container->property("layer").value<QObject*>()->property("enabled").toBool(), layered);
        WexTesting::expectMatchesGolden(WexTesting::grab(root, {240, 50}), golden);
    }
}

TEST(SpinnerView, AnUpdateKeepsTheOneRunningIndicator) {
    TellkitScene scene;
    auto* root = scene.show(R"(
import QtQuick
import TellkitUI
Item {
    Item { objectName: "other"; x: 50 }
    SpinnerView { objectName: "spinner" }
}
)",
                            {100, 40});
    ASSERT_TRUE(root);
    auto* spinner = WexTesting::find<QQuickItem>(root, "spinner");
    auto* indicator = WexTesting::find<QQuickItem>(spinner, "spinnerIndicator");
    ASSERT_TRUE(indicator);
    ASSERT_TRUE(indicator->property("running").toBool());
    // The spy is attached after the indicator is known to run, so its start is not counted and a
    // later stop or restart is.
    QSignalSpy restarts(indicator, platform::ui::qmlSignal(*indicator, "runningChanged()"));
    spinner->setWidth(40);
    spinner->setX(20);
    spinner->setParentItem(WexTesting::find<QQuickItem>(root, "other"));
    // Lets work queued by the resize, the move and the new parent run before the checks; a
    // replacement made late would otherwise go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(WexTesting::find<QQuickItem>(spinner, "spinnerIndicator"), indicator);
    EXPECT_TRUE(indicator->property("running").toBool());
    // The same pointer shows that the indicator was not rebuilt, and running shows its end state.
    // Only the zero count rules out a stop followed by a start in between.
    EXPECT_EQ(restarts.count(), 0);
}

} // namespace
} // namespace TellkitUI
