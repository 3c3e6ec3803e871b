#pragma once

// Counts the frames a Qt Quick window draws, for tests that a window at rest
// draws nothing. A QQuickWidget's frames are those of its quickWindow().
//
//   WexTesting::FrameCounter frames(view->quickWindow());
//   ASSERT_TRUE(frames.waitUntilQuiet());
//   EXPECT_LE(frames.framesOver(std::chrono::seconds(5)), WexTesting::FrameCounter::kHandful);

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <memory>

class QQuickWindow;

namespace WexTesting {

class FrameCounter {
public:
    // At most this many frames in an idle stretch: a late repaint or two, never an animation.
    static constexpr int kHandful = 5;

    explicit FrameCounter(QQuickWindow* window);
    ~FrameCounter();
    FrameCounter(const FrameCounter&) = delete;
    FrameCounter& operator=(const FrameCounter&) = delete;

    // Frames drawn since the counter was made.
    int frames() const { return frames_->load(); }
    // Frames drawn while the event loop runs for `span`.
    int framesOver(std::chrono::milliseconds span);
    // Runs the event loop until the window has drawn no frame for `quiet`
    // (true), or the bound passes first (false): the window has settled.
    bool waitUntilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(500),
                        std::chrono::milliseconds bound = std::chrono::seconds(10));

private:
    // Shared with the connection, which the render thread may call.
    std::shared_ptr<std::atomic<int>> frames_ = std::make_shared<std::atomic<int>>(0);
    QMetaObject::Connection connection_;
};

} // namespace WexTesting
