// The service object over a fake framework: replies, the wallpapers it
// decodes, the error's wire form and the delayed ends on a manual clock.

#include "services/screen-preview/ScreenPreviewAgentService.hpp"

#include "services/screen-preview/WallpaperDecoding.hpp"
#include "services/screen-preview/tests/FakeLockScreenFramework.hpp"

#include "WexUI/Qt/MacOSWallpaper.hpp"

#include "platform/dispatch/Clock.hpp"

#include <QBuffer>

#include <gtest/gtest.h>

#include <atomic>

namespace ScreenPreview {
namespace {

using namespace std::chrono_literals;
using testing::FakeLockScreenFramework;
using testing::FakeWindow;

// The picture is one plain colour and PNG is lossless, so a decoded pixel can be compared exactly
// with the colour that went in.
WexBase::Data pngOf(QColor color) {
    QImage image(16, 10, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
}

class ScreenPreviewAgentServiceTest : public ::testing::Test {
protected:
    // The service is built at the first call and reused after that, so a test can prepare
    // framework_ beforehand. Its exit function only records the status in exits_, which lets the
    // test go on after the service has asked to end the process.
    ScreenPreviewAgentService& service() {
        if (!service_) {
            service_ = std::make_unique<ScreenPreviewAgentService>(ScreenPreviewAgentService::Options{
                .framework = framework_, .exit = [this](int status) { exits_.push_back(status); }, .mainQueue = queue_});
        }
        return *service_;
    }
    // Moves the clock on and lets what fell due run on the queue.
    std::vector<int> advance(std::chrono::milliseconds duration) {
        clock_.advance(duration);
        // The empty block is queued behind the work that fell due, so sync returns only after that
        // work has run. The result holds every exit since the test began, not just those of this
        // step.
        queue_.sync([] {});
        return exits_;
    }

    // Declared before the queue, which is given its address: members are destroyed in reverse
    // order, so the clock outlives the queue.
    platform::dispatch::ManualClock clock_;
    platform::dispatch::DispatchQueue queue_{"main", platform::dispatch::QueueOptions{.clock = &clock_}};
    std::shared_ptr<FakeLockScreenFramework> framework_ = std::make_shared<FakeLockScreenFramework>();
    // Read on the queue's thread and the test's, one after the other (sync).
    std::vector<int> exits_;
    std::unique_ptr<ScreenPreviewAgentService> service_;
};

TEST_F(ScreenPreviewAgentServiceTest, AFailedPresentationRepliesItsErrorWhichKeepsItsFormOnTheWire) {
    // Set before the call, so the presentation fails while loading. The reply arrives during the
    // call itself, and no finish() is needed.
    framework_->loadError = WexBase::DomainError("loader", 4, "no image");
    std::optional<WexUI::WexUIError> received;
    service().presentLockScreenPreview({}, [&](std::optional<WexUI::WexUIError> error) { received = std::move(error); });
    ASSERT_TRUE(received);

    // A round trip through the wire form: the outer error must come back with its domain, code and
    // reason, and the loader's error must still be nested inside it.
    const auto decoded = WexUI::screenPreviewErrorFromXPC(WexUI::screenPreviewErrorToXPC(received));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->domain(), WexUI::WexUIError::domainName());
    EXPECT_EQ(decoded->code(), 7002);
    EXPECT_EQ(decoded->failureReason(), "Error loading LoginUIKit framework");
    ASSERT_TRUE(decoded->underlyingError());
    EXPECT_EQ(decoded->underlyingError()->domain(), "loader");
    EXPECT_EQ(decoded->underlyingError()->code(), 4);
    EXPECT_EQ(decoded->underlyingError()->errorDescription(), "no image");
    // Success has a wire form too, which must decode to no error.
    EXPECT_FALSE(WexUI::screenPreviewErrorFromXPC(WexUI::screenPreviewErrorToXPC(std::nullopt)));
    // The service goes on.
    EXPECT_TRUE(advance(1s).empty());
}

TEST_F(ScreenPreviewAgentServiceTest, PicturesThatAreTooLargeOrDoNotDecodeGiveTheDefaultWallpaper) {
    auto padded = pngOf(Qt::green);
    // The zeros come after a complete PNG, so the picture itself is intact and the size is what
    // rules it out. One byte over the limit is refused, while the next picture, exactly at the
    // limit, must be shown: the limit is inclusive.
    padded.resize(maximumWallpaperDataSize + 1, 0);
    auto atLimit = pngOf(Qt::blue);
    atLimit.resize(maximumWallpaperDataSize, 0);
    struct Case {
        std::uint32_t displayID;
        WexBase::Data data;
        QColor shown; // invalid: the default wallpaper
    };
    std::vector<Case> cases = {{1, pngOf(Qt::red), Qt::red},
                               {2, WexBase::Data{'n', 'o', 'p', 'e'}, {}},
                               {3, std::move(padded), {}},
                               {4, std::move(atLimit), Qt::blue},
                               {5, {}, {}}};
    std::map<std::uint32_t, WexBase::Data> wallpapers;
    std::vector<std::shared_ptr<FakeWindow>> windows;
    for (const auto& test : cases) {
        // The data is copied, not moved, because cases is read again below for the expected
        // colours.
        wallpapers.emplace(test.displayID, test.data);
        windows.push_back(std::make_shared<FakeWindow>(framework_->calls, std::to_string(test.displayID), test.displayID));
    }
    framework_->multi->shown = windows;
    bool replied = false;
    service().presentLockScreenPreview(std::move(wallpapers), [&](std::optional<WexUI::WexUIError> error) {
        EXPECT_FALSE(error);
        replied = true;
    });
    // The fake completes a presentation only when told to, so the reply is checked after this
    // call.
    framework_->multi->finish();
    EXPECT_TRUE(replied);
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(cases[index].displayID);
        const QImage& image = windows[index]->image;
        // A default-made QColor is invalid and marks a case that expects the default wallpaper.
        // One pixel is enough for the plain pictures; the default is compared as a whole image.
        if (cases[index].shown.isValid()) EXPECT_EQ(image.pixelColor(0, 0), cases[index].shown);
        else EXPECT_EQ(image, WexUI::macOSWallpaper());
    }
}

// Nothing was presented, so the dismissal fails. The reply comes at once, and the end follows
// later: no exit at 99 ms, status 1 at 99 + 1 = 100 ms.
TEST_F(ScreenPreviewAgentServiceTest, AFailedDismissalRepliesAndEndsTheProcessWithOneAfterATenthOfASecond) {
    bool replied = false;
    service().dismissLockScreenPreview([&] { replied = true; });
    EXPECT_TRUE(replied);
    EXPECT_TRUE(advance(99ms).empty());
    EXPECT_EQ(advance(1ms), std::vector<int>{1});
}

// The first finish() completes the presentation and the second the dismissal. Waiting a full
// second, ten times the delay after a failed dismissal, would reveal an end that had been
// scheduled by mistake.
TEST_F(ScreenPreviewAgentServiceTest, ADismissalThatSucceedsEndsNothing) {
    service().presentLockScreenPreview({}, [](auto) {});
    framework_->multi->finish();
    bool replied = false;
    service().dismissLockScreenPreview([&] { replied = true; });
    framework_->multi->finish();
    EXPECT_TRUE(replied);
    EXPECT_TRUE(advance(1s).empty());
}

// The clock stops at 119 ms with no exit, then 1 ms more gives status 0. The reply is checked
// last, so one sent together with the exit would also be caught.
TEST_F(ScreenPreviewAgentServiceTest, InvalidationNeverRepliesAndEndsTheProcessWithZeroAfter120Milliseconds) {
    bool replied = false;
    service().invalidateService([&] { replied = true; });
    EXPECT_TRUE(advance(119ms).empty());
    EXPECT_EQ(advance(1ms), std::vector<int>{0});
    EXPECT_FALSE(replied);
}

} // namespace
} // namespace ScreenPreview
