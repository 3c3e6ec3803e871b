/*
 * Checks the small helpers around images, the pasteboard, the main event loop, frame geometry and
 * Markdown, mostly by comparing returned values. Work handed to the main loop runs only while
 * events are processed, so those tests pump the loop themselves through a bounded wait.
 */
#include "platform/ui/Geometry.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/MainRunLoop.hpp"
#include "platform/ui/Markdown.hpp"
#include "platform/ui/Pasteboard.hpp"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace platform::ui;

// Runs the main event loop until the condition holds (bounded).
template <class Condition>
bool processEventsUntil(Condition condition) {
    // The condition is tested first, so one that already holds returns without processing events.
    // The 10 is an upper limit in milliseconds for one pass, not a pause: with nothing pending the
    // call returns and the loop polls again. After 20 seconds the result is false, so a lost
    // action fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(Image, PngDataRoundTripsTheBitmap) {
    QImage bitmap(3, 2, QImage::Format_ARGB32);
    bitmap.fill(QColor(200, 10, 20, 255));
    // A half-transparent pixel shows that alpha survives the round trip too.
    bitmap.setPixelColor(1, 1, QColor(0, 0, 255, 128));
    const auto png = Image::fromBitmap(bitmap)->pngData();
    ASSERT_TRUE(png);
    const QImage decoded = QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG");
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), bitmap);

    // An image made with only a size has no bitmap to encode, so there is no data.
    EXPECT_EQ(Image::empty(QSizeF(4, 4))->pngData(), std::nullopt);
}

TEST(Image, WithSizeChangesTheImageEveryHolderSees) {
    const auto image = Image::fromBitmap(QImage(8, 8, QImage::Format_ARGB32));
    const auto otherHolder = image;
    // The change is made in place and the same object is returned, so a second pointer to it sees
    // 32 by 16. Only the size the image reports changes; its bitmap stays 8 by 8.
    Image& same = image->withSize(QSizeF(32, 16));
    EXPECT_EQ(&same, image.get());
    EXPECT_EQ(otherHolder->size(), QSizeF(32, 16));
    EXPECT_EQ(image->bitmap().size(), QSize(8, 8));
}

TEST(Image, DevicePictureHasTheRequestedSizeAndIsNoTemplate) {
    const auto image = Image::coreTypeDevice("Unknown1,1", std::nullopt, QSizeF(1024, 1024));
    EXPECT_EQ(image->size(), QSizeF(1024, 1024));
    EXPECT_FALSE(image->isTemplate());
}

TEST(Pasteboard, WritingNothingClears) {
    Pasteboard::setString("headset name");
    EXPECT_EQ(Pasteboard::string(), "headset name");
    Pasteboard::setString(std::nullopt);
    EXPECT_EQ(Pasteboard::string(), std::nullopt);
}

TEST(MainRunLoop, ActionRunsLaterOnTheMainThread) {
    bool ran = false;
    onNextMainRunLoop([&] { ran = true; });
    // Still false right after the call: even from the main thread the action is queued, not run
    // inline.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(processEventsUntil([&] { return ran; }));

    std::atomic<bool> ranOnMainThread = false;
    // The posting thread has ended before any event is processed, so the action cannot depend on
    // that thread still running.
    std::thread([&] {
        onNextMainRunLoop([&] { ranOnMainThread = QThread::currentThread() == qApp->thread(); });
    }).join();
    EXPECT_TRUE(processEventsUntil([&] { return ranOnMainThread.load(); }));
}

TEST(Geometry, ConstrainedKeepsTheFrameInsideTheContainer) {
    // A frame is moved before it is shrunk: at 80 with a width of 50 it would end at 130, so it
    // moves back to 50, while one 300 wide cannot fit and is cut to 100.
    const QRectF screen(0, 0, 100, 100);
    EXPECT_EQ(constrained(QRectF(-10, 0, 50, 50), screen), QRectF(0, 0, 50, 50));
    EXPECT_EQ(constrained(QRectF(80, 80, 50, 50), screen), QRectF(50, 50, 50, 50));
    EXPECT_EQ(constrained(QRectF(0, 0, 300, 50), screen), QRectF(0, 0, 100, 50));
    EXPECT_EQ(constrained(QRectF(10, 10, 20, 20), screen), QRectF(10, 10, 20, 20));
    // Negative sizes are taken as positive ones.
    EXPECT_EQ(constrained(QRectF(60, 60, -20, -20), screen), QRectF(40, 40, 20, 20));
    // A container with a zero or infinite side gives nothing to fit into, so the frame comes back
    // unchanged, still at -10.
    EXPECT_EQ(constrained(QRectF(-10, 0, 50, 50), QRectF(0, 0, 0, 100)), QRectF(-10, 0, 50, 50));
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(constrained(QRectF(-10, 0, 50, 50), QRectF(0, 0, infinity, 100)), QRectF(-10, 0, 50, 50));
}

TEST(Markdown, RendersStylingAndKeepsRawHtmlOut) {
    const QString bold = markdown("A **bold** word");
    EXPECT_TRUE(bold.contains("font-weight:700")) << bold.toStdString();
    EXPECT_TRUE(bold.contains("bold")) << bold.toStdString();

    // Looks for the attribute with its plain quotes, which would be there if the tag had passed
    // through as a working link.
    const QString html = markdown("<a href=\"https://example.org\">x</a>");
    EXPECT_FALSE(html.contains("href=\"https://example.org\"")) << html.toStdString();
}

} // namespace
