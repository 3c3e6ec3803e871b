#include "WexFoundation/Notifications/SystemNotification.hpp"
#include "WexFoundation/Notifications/SystemNotificationEntry.hpp"
#include "testing/TemporaryFolder.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

using namespace WexTesting;

namespace {

using namespace WexFoundation;
using platform::dispatch::DispatchQueue;
using platform::notify::NotifyCenter;

// Counts callbacks and lets the test wait for them (bounded).
class Counter {
public:
    void increment() {
        std::lock_guard lock(mutex_);
        ++count_;
        changed_.notify_all();
    }
    bool waitFor(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return count_ >= count; });
    }
    int count() {
        std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class SystemNotificationTest : public ::testing::Test {
protected:
    TemporaryFolder folder_;
    std::shared_ptr<NotifyCenter> center_ = NotifyCenter::open(folder_.path());
    DispatchQueue queue_{"SystemNotificationTests"};
};

TEST_F(SystemNotificationTest, DeliversOnItsQueueWithStateAndEndsOnInvalidate) {
    Counter counter;
    std::uint64_t seen = 0;
    bool onQueue = false;
    auto receiver = SystemNotification::make("org.wexlo.test", queue_, [&](SystemNotification& note) {
        seen = note.getState();
        onQueue = note.queue().isCurrent();
        counter.increment();
    }, center_);
    receiver->activate();
    const int token = receiver->notificationToken();
    EXPECT_NE(token, 0);
    receiver->activate();
    EXPECT_EQ(receiver->notificationToken(), token);

    // Posting needs no registration.
    auto sender = SystemNotification::make("org.wexlo.test", queue_, [] {}, center_);
    receiver->setState(0x2A);
    sender->post();
    ASSERT_TRUE(counter.waitFor(1));
    queue_.sync([] {});
    EXPECT_EQ(seen, 0x2Au);
    EXPECT_TRUE(onQueue);

    receiver->invalidate();
    EXPECT_EQ(receiver->notificationToken(), 0);
    EXPECT_FALSE(receiver->isActivated());
    receiver->invalidate();
    EXPECT_THROW(receiver->getState(), SystemNotification::LibNotifyError);

    // Activating again after invalidate registers again.
    receiver->activate();
    sender->post();
    ASSERT_TRUE(counter.waitFor(2));
    receiver->invalidate();
}

TEST_F(SystemNotificationTest, ErrorsNameTheStatus) {
    EXPECT_EQ(SystemNotification::LibNotifyError(9).errorDescription(), "Notify error 9 (NOTIFY_STATUS_SERVER_NOT_FOUND)");
    EXPECT_EQ(SystemNotification::LibNotifyError(0).errorDescription(), "Notify error 0 (NOTIFY_STATUS_OK)");
    EXPECT_EQ(SystemNotification::LibNotifyError(10).errorDescription(), "Notify error 10 (NOTIFY_STATUS_NULL_INPUT)");
    EXPECT_EQ(SystemNotification::LibNotifyError(11).errorDescription(), "Notify error 11 (unknown)");
    EXPECT_EQ(SystemNotification::LibNotifyError(4294967295u).errorDescription(), "Notify error 4294967295 (unknown)");

    auto unregistered = SystemNotification::make("org.wexlo.test", queue_, [] {}, center_);
    try {
        unregistered->setState(1);
        FAIL() << "no error";
    } catch (const SystemNotification::LibNotifyError& error) {
        EXPECT_EQ(error.errorDescription(), "Notify error 2 (NOTIFY_STATUS_INVALID_TOKEN)");
    }
    auto badName = SystemNotification::make("", queue_, [] {}, center_);
    EXPECT_THROW(badName->activate(), SystemNotification::LibNotifyError);
    EXPECT_FALSE(badName->isActivated());
}

TEST(SystemNotificationEntry, TextShowsTheStateInHex) {
    EXPECT_EQ((SystemNotificationEntry{"power", 10}).description(), "power: 0A");
    EXPECT_EQ((SystemNotificationEntry{"power", 255}).description(), "power: FF");
    EXPECT_EQ((SystemNotificationEntry{"power", 0x1234}).description(), "power: 1234");
    EXPECT_EQ((SystemNotificationEntry{"power", std::nullopt}).description(), "power");
}

} // namespace
