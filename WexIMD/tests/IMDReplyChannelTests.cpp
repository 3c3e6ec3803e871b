// The single reply of a server: a time-out never adds a second reply, nor cuts
// into the one the main thread writes.

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Server/IMDAlarmTimeout.hpp"
#include "WexIMD/Source/Server/IMDReplyChannel.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Server/IMDTimeoutClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace WexIMD {
namespace {

struct Captured {
    std::mutex mutex;
    std::vector<std::string> replies;
    std::vector<int> terminations;
};

std::shared_ptr<IMDReplyChannel> capturingChannel(Captured& captured) {
    return std::make_shared<IMDReplyChannel>(
        [&captured](std::string_view text) {
            const std::lock_guard lock(captured.mutex);
            captured.replies.emplace_back(text);
        },
        [&captured](int status) {
            const std::lock_guard lock(captured.mutex);
            captured.terminations.push_back(status);
        });
}

TEST(IMDReplyChannel, FirstReplyWinsAndTheTimeoutPathEndsOnlyWhenItWrote) {
    Captured captured;
    auto channel = capturingChannel(captured);
    EXPECT_TRUE(channel->write("reply"));
    EXPECT_FALSE(channel->write("second"));
    channel->writeAndTerminate("timeout", 1);
    EXPECT_EQ(captured.replies, std::vector<std::string>{"reply"});
    EXPECT_TRUE(captured.terminations.empty());

    Captured timedOut;
    auto other = capturingChannel(timedOut);
    other->writeAndTerminate("timeout", 1);
    EXPECT_FALSE(other->write("late reply"));
    EXPECT_EQ(timedOut.replies, std::vector<std::string>{"timeout"});
    EXPECT_EQ(timedOut.terminations, std::vector<int>{1});
}

// A reply that is being written has claimed the channel: a time-out arriving
// at the same moment finds it claimed and does nothing.
TEST(IMDReplyChannel, TimeoutArrivingDuringTheReplyWritesNothing) {
    std::promise<void> writing;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<std::string> replies;
    int terminations = 0;
    IMDReplyChannel channel(
        [&](std::string_view text) {
            if (text == "reply") {
                writing.set_value();
                released.wait();
            }
            replies.emplace_back(text);
        },
        [&](int) { ++terminations; });

    std::thread main([&] { (void)channel.write("reply"); }); // either write may come first
    writing.get_future().wait();
    std::thread timeout([&] { channel.writeAndTerminate("timeout", 1); });
    release.set_value();
    main.join();
    timeout.join();
    EXPECT_EQ(replies, std::vector<std::string>{"reply"});
    EXPECT_EQ(terminations, 0);
}

TEST(IMDTimeoutClock, StoppedClockNeverFiresAndStopWithoutStartIsHarmless) {
    std::atomic<int> fired{0};
    IMDTimeoutClock never([&] { ++fired; });
    never.stop();
    IMDTimeoutClock clock([&] { ++fired; });
    clock.start(std::chrono::hours(1));
    clock.stop();
    EXPECT_EQ(fired, 0);
}

TEST(IMDTimeoutClock, ExpiredClockRunsItsHandlerOnce) {
    std::promise<void> fired;
    int count = 0;
    IMDTimeoutClock clock([&] {
        ++count;
        fired.set_value();
    });
    clock.start(std::chrono::milliseconds(1));
    ASSERT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    clock.stop();
    EXPECT_EQ(count, 1);
}

// The handler runs holding the clock: a stop() that comes while it runs
// returns only once it has finished (stop() does not join the clock's thread).
TEST(IMDTimeoutClock, StopWhileTheHandlerRunsReturnsAfterIt) {
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> finished{false};
    IMDTimeoutClock clock([&] {
        entered.set_value();
        released.wait();
        finished = true;
    });
    clock.start(std::chrono::milliseconds(1));
    ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto stopped = std::async(std::launch::async, [&] {
        clock.stop();
        return finished.load();
    });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    EXPECT_TRUE(stopped.get());
}

// The process's alarm ends the process with the prepared reply's status when
// nothing was replied, and ends nothing when a reply was claimed first (the
// child waits for the signal, not for a time).
TEST(IMDAlarmTimeoutDeathTest, TheAlarmEndsTheProcessOnlyWithoutAReply) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto waitForTheAlarm = [](bool replyFirst) {
        IMDReplyChannel channel([](std::string_view) {}, [](int) {});
        if (replyFirst) (void)channel.write("reply");
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &alarm, &before);
        IMDAlarmTimeout::arm(std::chrono::milliseconds(1), channel, "", 7);
        sigset_t waiting = before;
        sigdelset(&waiting, SIGALRM);
        sigsuspend(&waiting); // returns once the handler has returned
        IMDAlarmTimeout::disarm();
        _exit(0);
    };
    EXPECT_EXIT(waitForTheAlarm(false), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(waitForTheAlarm(true), ::testing::ExitedWithCode(0), "");
}

// A device access that is never reached: the runtime only sets its debug level.
struct UnusedAccess final : IMDDeviceAccess {
    void setDebugLevel(int) override {}
    IMDStatus getDeviceList(std::vector<IMDDeviceListEntry>&) override { return 0; }
    IMDStatus newDevice(const std::string&, int, std::unique_ptr<IMDDevice>&) override { return -3; }
    IMDStatus subscribeEvents(EventHandler, WexBase::Cancellable&) override { return 0; }
};

// The time-out ends the run with the "Server timeout." reply, exactly one,
// even when the main thread tries to answer afterwards.
TEST(IMDServerRuntime, TimeoutWritesTheServerTimeoutReplyOnce) {
    Captured captured;
    std::promise<void> terminated;
    auto channel = std::make_shared<IMDReplyChannel>(
        [&](std::string_view text) { captured.replies.emplace_back(text); },
        [&](int status) {
            captured.terminations.push_back(status);
            terminated.set_value();
        });
    IMDServerRuntime runtime("imd_test", std::make_shared<UnusedAccess>(), channel);
    runtime.setTimeoutInterval(0.001);
    runtime.initialize();
    ASSERT_EQ(terminated.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    runtime.stopTimeoutClock();
    EXPECT_EQ(runtime.serializeResponse(IMDValue(IMDValue::Dictionary{})), 0);

    ASSERT_EQ(captured.replies.size(), 1u);
    IMDError error;
    EXPECT_FALSE(IMDResponseUnwrap(*IMDParsePropertyList(captured.replies[0]), &error));
    EXPECT_EQ(error.failureReason(), "Server timeout.");
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(captured.terminations, std::vector<int>{1});
}

} // namespace
} // namespace WexIMD
