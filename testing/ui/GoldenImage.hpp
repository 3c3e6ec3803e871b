#pragma once

// Comparing pictures of the user interface with golden images kept as PNGs
// in the test folder's fixtures/golden/.
//
// GUARANTEES
// - Two pixels differ when a channel (red, green, blue or alpha) differs by
//   more than tolerance.channel; the images match when they have one size
//   and at most tolerance.pixelShare of the pixels differ.
// - On a mismatch (or a missing golden) the test fails, naming the share,
//   and the actual picture and a diff (differing pixels red on a faded
//   copy) are written as <name>.actual.png and <name>.diff.png to
//   $WEXLO_GOLDEN_OUTPUT (default: <temp>/wexlo-golden).
// - WEXLO_UPDATE_GOLDEN=1 writes the actual picture as the new golden.
//
//   WexTesting::expectMatchesGolden(WexTesting::grab(card, {540, 620}), "glass-card");

#include <QImage>

#include <filesystem>
#include <string>
#include <string_view>

namespace WexTesting {

struct GoldenTolerance {
    int channel = 24;
    double pixelShare = 0.002;
};

struct ImageComparison {
    bool matches = false;
    // Share of the pixels that differ (1 when the sizes differ).
    double differingShare = 1;
    // The differing pixels in red over a faded copy of the expected picture.
    QImage diff{};
};

ImageComparison compareImages(const QImage& actual, const QImage& expected, GoldenTolerance tolerance = {});

// Where expectMatchesGolden writes the actual picture and the diff.
std::filesystem::path goldenOutputFolder();

void expectMatchesGoldenIn(const std::filesystem::path& goldenFolder, const QImage& image, std::string_view name,
                           GoldenTolerance tolerance = {});

#ifdef WEXLO_TEST_FIXTURES
// Against fixtures/golden/<name>.png of the calling test folder.
inline void expectMatchesGolden(const QImage& image, std::string_view name, GoldenTolerance tolerance = {}) {
    expectMatchesGoldenIn(std::filesystem::path(WEXLO_TEST_FIXTURES) / "golden", image, name, tolerance);
}
#endif

} // namespace WexTesting
