#include "WexFoundation/Notifications/SystemNotificationStreamer.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace WexTesting;

namespace {

using namespace WexFoundation;
using namespace std::chrono_literals;
using platform::dispatch::ManualClock;
using platform::notify::NotifyCenter;

constexpr auto kBound = 20s;

// The next entry, or nothing when none comes within the bound.
std::optional<SystemNotificationEntry> nextWithin(AsyncStream<SystemNotificationEntry>& stream) {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!done.wait_for(lock, kBound, [&] { return finished; })) stop.request_stop();
    });
    auto entry = stream.next(stop.get_token());
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    watchdog.join();
    return entry;
}

class SystemNotificationStreamerTest : public ::testing::Test {
protected:
    // Posts the name and waits until the streamer's queue has handled the
    // delivery: a probe registered after the stream hears the same post and
    // runs on the same serial queue after the stream's own callback.
    void postAndWait(const std::string& name) {
        std::mutex mutex;
        std::condition_variable heard;
        bool delivered = false;
        auto probe = SystemNotification::make(name, streamer_->sharedQueue(), [&] {
            std::lock_guard lock(mutex);
            delivered = true;
            heard.notify_all();
        }, center_);
        probe->activate();
        center_->post(name);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(heard.wait_for(lock, kBound, [&] { return delivered; }));
        lock.unlock();
        probe->invalidate();
    }

    TemporaryFolder folder_;
    std::shared_ptr<NotifyCenter> center_ = NotifyCenter::open(folder_.path());
    ManualClock clock_;
    std::shared_ptr<SystemNotificationStreamer> streamer_ = SystemNotificationStreamer::make(center_, &clock_);
};

TEST_F(SystemNotificationStreamerTest, EntriesCarryTheNameAndItsState) {
    auto stream = streamer_->stream({"org.wexlo.a", "org.wexlo.b"});
    ASSERT_EQ(streamer_->activeNotifications().size(), 2u);

    int token = 0;
    token = center_->registerHandler("org.wexlo.b", [] {});
    center_->setState(token, 10);
    postAndWait("org.wexlo.b");
    postAndWait("org.wexlo.a");
    postAndWait("org.wexlo.b");

    EXPECT_EQ(nextWithin(stream), (SystemNotificationEntry{"org.wexlo.b", 10}));
    EXPECT_EQ(nextWithin(stream), (SystemNotificationEntry{"org.wexlo.a", 0}));
    EXPECT_EQ(nextWithin(stream), (SystemNotificationEntry{"org.wexlo.b", 10}));
    EXPECT_TRUE(center_->cancel(token));
}

// With a one-second throttle only the first delivery of each interval
// reaches the stream; time is the queue's clock.
TEST_F(SystemNotificationStreamerTest, ThrottleKeepsTheFirstEntryOfEachInterval) {
    auto stream = streamer_->stream({"org.wexlo.power"}, 1s);
    int token = 0;
    token = center_->registerHandler("org.wexlo.power", [] {});

    center_->setState(token, 1);
    postAndWait("org.wexlo.power");
    center_->setState(token, 2);
    postAndWait("org.wexlo.power");
    clock_.advance(999ms);
    center_->setState(token, 3);
    postAndWait("org.wexlo.power");
    clock_.advance(1ms);
    center_->setState(token, 4);
    postAndWait("org.wexlo.power");

    EXPECT_EQ(nextWithin(stream), (SystemNotificationEntry{"org.wexlo.power", 1}));
    EXPECT_EQ(nextWithin(stream), (SystemNotificationEntry{"org.wexlo.power", 4}));
    EXPECT_TRUE(center_->cancel(token));
}

TEST_F(SystemNotificationStreamerTest, EndingTheStreamCancelsItsRegistrations) {
    auto kept = streamer_->stream({"org.wexlo.kept"});
    std::vector<std::shared_ptr<SystemNotification>> ended;
    {
        auto stream = streamer_->stream({"org.wexlo.ended"});
        ended = streamer_->activeNotifications();
        ASSERT_EQ(ended.size(), 2u);
    }
    EXPECT_TRUE(ended[0]->isActivated());
    EXPECT_FALSE(ended[1]->isActivated());
    streamer_->sharedQueue().sync([] {});
    const auto active = streamer_->activeNotifications();
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0], ended[0]);

    // With the streamer gone, ending a stream only cancels its registrations.
    const auto queue = streamer_->sharedQueue();
    streamer_.reset();
    kept = AsyncStream<SystemNotificationEntry>::make().first;
    queue.sync([] {});
    EXPECT_FALSE(ended[0]->isActivated());
}

// A name that cannot be registered stays silent and is logged; the other
// names of the stream still deliver.
TEST_F(SystemNotificationStreamerTest, FailedRegistrationIsLoggedAndTheRestDelivers) {
    ScopedEnvironment environment;
    environment.set("WEXLO_HOME", (folder_.path() / "home").string());
    LogRecorder log("SystemNotificationStreamer");
    streamer_ = SystemNotificationStreamer::make(center_, &clock_);
    const std::string tooLong(300, 'n');
    auto stream = streamer_->stream({tooLong, "org.wexlo.ok"});
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Notify error 1 (NOTIFY_STATUS_INVALID_NAME)"), std::string::npos) << lines[0];

    postAndWait("org.wexlo.ok");
    EXPECT_EQ(nextWithin(stream), (SystemNotificationEntry{"org.wexlo.ok", 0}));
}

} // namespace
