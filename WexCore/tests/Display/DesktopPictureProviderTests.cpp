/*
 * Tests the provider of desktop pictures with the screens, display UUIDs, capture and system
 * version replaced by functions of the fixture. A picture can be requested directly, looked up in
 * the cache or followed through a stream, and a wallpaper change leads to new captures for the
 * streams. The fake capture counts its runs and uses the current generation as the picture's
 * width, so a test can tell how often a capture ran and which wallpaper it shows. The last test
 * replaces the direct change call with a file observer.
 */
#include "WexCore/Display/DesktopPictureProvider.hpp"
#include "WexCore/Display/WallpaperObserver.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace WexCore {
namespace {

using platform::display::Bitmap;
using platform::display::ScreenInfo;
using Picture = DesktopPictureProvider::Picture;

// Fixed UUIDs for display IDs 1 and 2. The texts must parse, because the result is dereferenced
// while the program starts.
const WexBase::UUID kLeftUUID = *WexBase::UUID::fromString("11111111-1111-4111-8111-111111111111");
const WexBase::UUID kRightUUID = *WexBase::UUID::fromString("22222222-2222-4222-8222-222222222222");

// A screen made without a displayID cannot be mapped to a UUID, which is how the tests get a
// screen that has no picture.
ScreenInfo screen(const std::string& name, std::optional<std::uint32_t> displayID) {
    return {.name = name, .geometry = {0, 0, 4, 3}, .devicePixelRatio = 1, .displayID = displayID};
}

// Captures count per screen; a capture can be held until released.
class DesktopPictureTest : public ::testing::Test {
protected:
    // The functions capture the fixture and use its members when called, so a provider must not
    // outlive the test. The providers here are locals of the test bodies and are gone before the
    // fixture is.
    DesktopPictureProvider::Options options(const char* version = "26.0") {
        return {.screens = [this] { return screens; },
                .displayUUID = [](std::uint32_t id) -> std::optional<WexBase::UUID> {
                    if (id == 1) return kLeftUUID;
                    if (id == 2) return kRightUUID;
                    return std::nullopt;
                },
                .capture =
                    [this](const ScreenInfo&) {
                        std::unique_lock lock(mutex);
                        // Counted and announced before the wait, so a test can tell that a capture
                        // has begun while it is still being held.
                        ++captures;
                        changed.notify_all();
                        // Waiting gives up the mutex, so release() can take it to clear the flag.
                        // If holding is false the capture goes straight on.
                        changed.wait(lock, [&] { return !holding; });
                        // Each run builds a new object, so equal pointers mean the same capture.
                        // With generation 2 the bitmap is 2 pixels wide and 1 high.
                        return std::make_shared<const Bitmap>(
                            Bitmap{generation, 1, std::vector<std::uint32_t>(generation, 0xFF0000FF)});
                    },
                .osVersion = [version] { return LodoFoundation::SoftwareVersion::literal(version); },
                .observesWallpaper = false};
    }
    // Changes the flag under the mutex that the waiting capture uses, so the wake-up cannot be
    // missed.
    void release() {
        std::lock_guard lock(mutex);
        holding = false;
        changed.notify_all();
    }

    std::vector<ScreenInfo> screens{screen("eDP-1", 1), screen("HDMI-A-1", 2), screen("Virtual-1", std::nullopt)};
    std::mutex mutex;
    std::condition_variable changed;
    int captures = 0;
    bool holding = false;
    int generation = 1;
};

TEST_F(DesktopPictureTest, ConcurrentRequestsShareOneCaptureAndItIsCached) {
    DesktopPictureProvider provider(options());
    // Set before the first thread starts, so the first capture is sure to stop and wait.
    holding = true;
    Picture first;
    Picture second;
    std::thread a([&] { first = provider.desktopPicture(screens[0]); });
    {
        std::unique_lock lock(mutex);
        // Starts the second request only once the first is inside its capture; otherwise b might
        // be the one that captures.
        changed.wait(lock, [&] { return captures == 1; });
    }
    std::thread b([&] { second = provider.desktopPicture(screens[0]); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // b waits for a's capture
    release();
    a.join();
    b.join();
    // Read after both joins, when the two requesting threads have ended. A second capture for b
    // would make this 2.
    EXPECT_EQ(captures, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(provider.cachedImage(screens[0]), first);
    EXPECT_EQ(provider.desktopPicture(screens[0]), first);
    EXPECT_EQ(captures, 1);
}

TEST_F(DesktopPictureTest, ScreensWithoutUUIDGiveNothing) {
    DesktopPictureProvider provider(options());
    {
        // The inner scope ends this log before the next one starts, so the check for silence
        // covers the cache look-ups alone.
        WexTesting::LogLines log;
        EXPECT_EQ(provider.cachedImage(screens[2]), nullptr);
        EXPECT_EQ(provider.cachedImage(std::nullopt), nullptr);
        EXPECT_TRUE(log.lines().empty()); // the cache is asked quietly
    }
    WexTesting::LogLines log;
    EXPECT_EQ(provider.desktopPicture(screens[2]), nullptr);
    EXPECT_EQ(provider.desktopPicture(std::nullopt), nullptr);
    EXPECT_TRUE(log.contains("Screen has no displayUUID: Virtual-1"));
    EXPECT_TRUE(log.contains("No screen!"));
    for (const auto& none : {std::optional<ScreenInfo>(), std::optional<ScreenInfo>(screens[2])}) {
        auto stream = provider.desktopPictures(none);
        EXPECT_EQ(stream.next(), std::nullopt); // ended at once, without elements
    }
    // The missing UUID is noticed before a capture is tried, for the direct calls and the streams
    // alike.
    EXPECT_EQ(captures, 0);
}

TEST_F(DesktopPictureTest, WallpaperChangeReachesOnlyTheStreamsOfEachScreen) {
    DesktopPictureProvider provider(options());
    auto left = provider.desktopPictures(screens[0]);
    auto right = provider.desktopPictures(screens[1]);
    // The first element is the current picture, so reading both streams here leaves them empty
    // before the wallpaper changes.
    const auto firstLeft = left.next();
    const auto firstRight = right.next();
    // Two things are checked per stream: that an element came, and that the picture in it is not
    // null.
    ASSERT_TRUE(firstLeft && *firstLeft && firstRight && *firstRight);
    EXPECT_NE(*firstLeft, *firstRight);

    generation = 2;
    provider.wallpaperDidChange();
    const auto newLeft = left.next();
    const auto newRight = right.next();
    ASSERT_TRUE(newLeft && *newLeft && newRight && *newRight);
    EXPECT_EQ((*newLeft)->width, 2);
    EXPECT_EQ(provider.cachedImage(screens[1]), *newRight);
    EXPECT_EQ(left.tryNext(), std::nullopt); // one picture per change, to its own screen's stream
    // Two captures for the first pictures and two after the change. The third screen has no UUID
    // and adds none.
    EXPECT_EQ(captures, 4);
}

TEST_F(DesktopPictureTest, WithoutScreensAndCaptureFromTheUserInterfaceThereAreNoPictures) {
    auto bare = options();
    bare.screens = nullptr;
    bare.capture = nullptr;
    DesktopPictureProvider provider(bare);
    EXPECT_EQ(provider.desktopPicture(screens[0]), nullptr);
    auto stream = provider.desktopPictures(screens[0]);
    const auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    // The stream delivers an element that holds a null picture, unlike the stream of a screen
    // without UUID, which ends without an element.
    EXPECT_EQ(*first, nullptr);
    provider.wallpaperDidChange(); // no screens: nothing is captured or delivered
    EXPECT_EQ(stream.tryNext(), std::nullopt);
    EXPECT_EQ(captures, 0);
}

TEST_F(DesktopPictureTest, FromLevel27ThereAreNoPictures) {
    // The version function alone decides here. Screens and capture are in place, yet the capture
    // is never run.
    DesktopPictureProvider provider(options("27.0"));
    auto stream = provider.desktopPictures(screens[0]);
    const auto first = stream.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, nullptr);
    EXPECT_EQ(provider.desktopPicture(screens[0]), nullptr);
    EXPECT_EQ(captures, 0);
}

TEST_F(DesktopPictureTest, SettingsStoreChangesReachTheProviderThroughItsObserver) {
    WexTesting::TemporaryFolder folder;
    const auto store = folder.path() / "dconf" / "user";
    // The folder has to exist before the observer is made, or the path would not be followed. The
    // settings file itself is created only by the write further down.
    std::filesystem::create_directories(store.parent_path());
    // A desktop without its settings folder (KDE's file under GNOME) is not
    // followed; the other still is.
    auto observer = std::make_shared<WallpaperObserver>(
        std::vector<std::filesystem::path>{folder.path() / "no-such-folder" / "appletsrc", store});
    auto observed = options();
    observed.observesWallpaper = true;
    observed.observer = observer;
    DesktopPictureProvider provider(observed);
    auto left = provider.desktopPictures(screens[0]);
    // Takes the first picture before the file changes, so the next element has to come from the
    // change.
    ASSERT_TRUE(left.next().has_value());
    generation = 3;
    std::ofstream(folder.path() / "dconf" / "other") << "x"; // another file: nothing
    std::ofstream(store) << "changed";
    const auto next = left.next();
    ASSERT_TRUE(next && *next);
    // Width 3 shows that the picture was captured after generation was raised, and is not the
    // cached one of width 1.
    EXPECT_EQ((*next)->width, 3);
}

} // namespace
} // namespace WexCore
