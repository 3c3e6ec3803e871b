// The Qt imitation of the lock-screen framework under LockScreenUI, in this
// test program's offscreen application: one screen, without a name and so
// without a display ID (the process tests give their screens IDs).

#include "services/screen-preview/QtLockScreenFramework.hpp"

#include "services/screen-preview/LockScreenUI.hpp"
#include "services/screen-preview/WallpaperDecoding.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTime>

#include <gtest/gtest.h>

namespace ScreenPreview {
namespace {

class QtLockScreenFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        screen_ = QGuiApplication::primaryScreen();
        ASSERT_NE(screen_, nullptr);
        framework_ = std::make_shared<QtLockScreenFramework>(QtLockScreenFramework::Options{
            .clock = [] { return QTime(9, 41); },
            .windowsShown = [this](const auto& windows) { shown_ = windows; }});
        lockScreen_ = LockScreenUI::make(framework_);
    }

    // Runs the operation and the event loop until it completes; its error.
    std::optional<WexUI::WexUIError> complete(void (LockScreenUI::*operation)(LockScreenUI::Completion)) {
        bool done = false;
        std::optional<WexUI::WexUIError> error;
        ((*lockScreen_).*operation)([&](std::optional<WexUI::WexUIError> received) {
            error = std::move(received);
            done = true;
        });
        EXPECT_TRUE(WexTesting::waitFor([&] { return done; }));
        return error;
    }

    QScreen* screen_ = nullptr;
    std::shared_ptr<QtLockScreenFramework> framework_;
    std::shared_ptr<LockScreenUI> lockScreen_;
    std::vector<LockScreenPreviewWindow*> shown_;
};

TEST_F(QtLockScreenFrameworkTest, ShowsOneFramelessWindowOnTopOfEachScreenAndHidesIt) {
    ASSERT_TRUE(screen_->name().isEmpty()) << "the kit's screen has a name now: give it a connector here";
    EXPECT_TRUE(framework_->displayIDs().empty());
    QImage red(32, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    lockScreen_->setWallpaperByDisplayID({{45, red}});
    const auto windowsBefore = QApplication::topLevelWidgets().size();

    EXPECT_FALSE(complete(&LockScreenUI::present));
    ASSERT_EQ(shown_.size(), 1U);
    const LockScreenPreviewWindow& window = *shown_.front();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window.screen(), screen_);
    EXPECT_EQ(window.geometry(), screen_->geometry());
    EXPECT_EQ(window.level(), LockScreenUI::kWindowLevel);
    // A screen without a display ID gets no picture: the window stays black.
    EXPECT_TRUE(window.image().isNull());
    EXPECT_TRUE(lockScreen_->wallpaperByDisplayID().empty());
    // The settings are recorded, and nothing else is done with them.
    EXPECT_EQ(framework_->lastControllerSettings().enabled, false);
    EXPECT_EQ(framework_->lastControllerSettings().passwordRequired, false);
    const QImage picture = shown_.front()->grab().toImage();
    EXPECT_EQ(picture.pixelColor(2, picture.height() - 3), QColor(Qt::black));

    EXPECT_FALSE(complete(&LockScreenUI::dismiss));
    EXPECT_FALSE(lockScreen_->holdsController());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
}

TEST(WallpaperDecoding, OnlyThePicturesOfTheDisplaysAskedForAreDecoded) {
    const auto decoded = decodeWallpapers({{45, {}}, {46, {'x'}}}, std::set<std::uint32_t>{45});
    EXPECT_TRUE(decoded.pictures.empty());
    EXPECT_EQ(decoded.rejected, std::vector<std::uint32_t>{45});
    EXPECT_EQ(decodeWallpapers({{45, {}}, {46, {'x'}}}).rejected, (std::vector<std::uint32_t>{45, 46}));
}

} // namespace
} // namespace ScreenPreview
