/*
 * Checks that pixelSize scales a screen's width and height by its ratio and ignores its position.
 */
#include "platform/display/ScreenInfo.hpp"

#include <gtest/gtest.h>

namespace platform::display {
namespace {

TEST(ScreenInfo, PixelSizeIsTheGeometryTimesTheRatioRounded) {
    struct Case {
        ScreenGeometry geometry;
        double ratio;
        PixelSize expected;
    };
    // 101 by 11 at 1.5 is 151.5 by 16.5, expected as 152 by 17; rounding halves to even would give
    // 16.
    for (const auto& [geometry, ratio, expected] : {
             Case{{0, 0, 1920, 1080}, 1, {1920, 1080}},
             Case{{1920, 0, 1280, 800}, 2, {2560, 1600}},
             Case{{0, 0, 101, 11}, 1.5, {152, 17}}, // halves round away from zero
             Case{{0, 0, 0, 0}, 1.25, {0, 0}},
         }) {
        const ScreenInfo screen{.name = "eDP-1", .geometry = geometry, .devicePixelRatio = ratio};
        EXPECT_EQ(screen.pixelSize(), expected) << geometry.width << "x" << geometry.height << " @" << ratio;
    }
}

} // namespace
} // namespace platform::display
