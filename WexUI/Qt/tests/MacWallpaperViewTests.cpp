// The desktop picture behind the style tiles: the provider's picture and its
// changes, and the bundled one where the provider gives none.

#include "WexUI/Qt/MacOSWallpaper.hpp"
#include "WexUI/Qt/MacWallpaperView.hpp"

#include "WexCore/Display/DesktopPictureProvider.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <atomic>

namespace WexUI {
namespace {

using platform::display::Bitmap;
using platform::display::ScreenInfo;

// A provider is installed as the shared one before a view is made, and the view must then show
// either that provider's capture or the bundled picture. Captures arrive later, so the tests wait
// for them, and a view starts on the bundled picture. Screen, capture and system version all come
// from callbacks, so the results do not hang on the machine's own desktop.
const ScreenInfo kScreen{.name = "eDP-1", .geometry = {0, 0, 4, 3}, .devicePixelRatio = 1, .displayID = 7};

// A provider whose capture gives a 2 x 1 picture of one colour, the colour
// changing with each capture.
class MacWallpaperViewTest : public ::testing::Test {
protected:
    // The callbacks hold this and the bare version pointer, so captures must not run after the
    // fixture is gone, and version must be a string that stays alive, as a literal does.
    std::shared_ptr<WexCore::DesktopPictureProvider> makeProvider(const char* version) {
        return std::make_shared<WexCore::DesktopPictureProvider>(WexCore::DesktopPictureProvider::Options{
            .screens = [] { return std::vector<ScreenInfo>{kScreen}; },
            .displayUUID = [](std::uint32_t) { return WexBase::UUID::fromString("33333333-3333-4333-8333-333333333333"); },
            .capture = [this](const ScreenInfo&) {
                // Only the first capture differs: it gets 0xFFFF0000 and later ones get
                // 0xFF0000FF, so a third would look the same as the second.
                const std::uint32_t colour = captures++ == 0 ? 0xFFFF0000 : 0xFF0000FF;
                return std::make_shared<const Bitmap>(Bitmap{2, 1, std::vector<std::uint32_t>(2, colour)});
            },
            .osVersion = [version] { return LodoFoundation::SoftwareVersion::literal(version); },
            .observesWallpaper = false});
    }
    static MacWallpaperView::Options onScreen() {
        // Whatever widget is asked about, the answer is kScreen, the one screen that the provider
        // lists.
        return {.screen = [](const QWidget&) { return std::optional<ScreenInfo>(kScreen); }};
    }
    std::atomic<int> captures = 0;
};

TEST_F(MacWallpaperViewTest, ShowsTheProvidersPictureAndFollowsItsChanges) {
    const auto provider = makeProvider("26.0");
    auto installed = WexCore::DesktopPictureProvider::sharedInstance().install(provider);
    MacWallpaperView view(true, true, nullptr, onScreen());
    EXPECT_EQ(view.picture(), macOSWallpaper());
    view.resize(40, 20);
    view.show();
    ASSERT_TRUE(WexTesting::waitFor([&] { return view.showsDesktopPicture(); }));
    EXPECT_EQ(view.picture().size(), QSize(2, 1));
    const QColor first = view.picture().pixelColor(0, 0);

    // With observesWallpaper off, the change is announced by hand. It must lead to a second
    // capture, whose colour differs from the first.
    provider->wallpaperDidChange();
    ASSERT_TRUE(WexTesting::waitFor([&] { return view.picture().pixelColor(0, 0) != first; }));
    EXPECT_EQ(view.picture().pixelColor(1, 0), view.picture().pixelColor(0, 0));
}

TEST_F(MacWallpaperViewTest, WithoutAPictureTheBundledOneShows) {
    struct Case {
        const char* name;
        bool install;
        const char* version;
        bool real;
    };
    // Platform level 27 hands desktop pictures to the desktop: none come.
    const Case cases[] = {{"no provider", false, "26.0", true},
                          {"platform level 27", true, "27.0", true},
                          {"not asked for", true, "26.0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto installed = WexCore::DesktopPictureProvider::sharedInstance().install(c.install ? makeProvider(c.version) : nullptr);
        MacWallpaperView view(c.real, true, nullptr, onScreen());
        bool changed = false;
        QObject::connect(&view, &MacWallpaperView::pictureChanged, [&] { changed = true; });
        view.resize(40, 20);
        view.show();
        // Only the platform level 27 row has both a provider and a view that asks it, so only
        // there is a signal awaited. Without the wait, the checks below could pass merely because
        // the provider had not answered yet.
        if (c.install && c.real) ASSERT_TRUE(WexTesting::waitFor([&] { return changed; }));
        EXPECT_FALSE(view.showsDesktopPicture());
        EXPECT_EQ(view.picture(), macOSWallpaper());
        // Grabbing renders the widget, so the bundled picture also goes through painting.
        EXPECT_FALSE(view.grab().toImage().isNull());
    }
}

} // namespace
} // namespace WexUI
