// The single reply of a server: a time-out never adds a second reply, nor cuts
// into the one the main thread writes.

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Server/IMDAlarmTimeout.hpp"
#include "WexIMD/Source/Server/IMDReplyChannel.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Server/IMDTimeoutClock.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <ctime>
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
        IMDAlarmTimeout::arm(std::chrono::milliseconds(1), channel, "", "", 7);
        sigset_t waiting = before;
        sigdelset(&waiting, SIGALRM);
        sigsuspend(&waiting); // returns once the handler has returned
        IMDAlarmTimeout::disarm();
        _exit(0);
    };
    EXPECT_EXIT(waitForTheAlarm(false), ::testing::ExitedWithCode(7), "");
    EXPECT_EXIT(waitForTheAlarm(true), ::testing::ExitedWithCode(0), "");
}

// The handler's date text is the one gmtime and strftime give, across leap
// days, century rules and the 32-bit boundary.
TEST(IMDAlarmTimeout, FormatsTheDateAsUTCText) {
    const std::pair<std::int64_t, const char*> fixed[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {978307199, "2000-12-31T23:59:59Z"},
        {1709251199, "2024-02-29T23:59:59Z"},
        {2147483648, "2038-01-19T03:14:08Z"},
        {4107542400, "2100-03-01T00:00:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {-1, "1969-12-31T23:59:59Z"},
    };
    const auto formatted = [](std::int64_t seconds) {
        std::string text(IMDAlarmTimeout::kDateLength, '?');
        IMDAlarmTimeout::formatDate(seconds, text.data());
        return text;
    };
    for (const auto& [seconds, expected] : fixed) EXPECT_EQ(formatted(seconds), expected) << seconds;
    // Every 7,919,191 s (about 92 days, a prime) from 1970 to 2300 against the C library.
    for (std::int64_t seconds = 0; seconds < 10'413'792'000; seconds += 7'919'191) {
        const std::time_t time = static_cast<std::time_t>(seconds);
        std::tm parts{};
        ASSERT_NE(gmtime_r(&time, &parts), nullptr);
        char expected[32];
        ASSERT_EQ(std::strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%SZ", &parts), IMDAlarmTimeout::kDateLength);
        ASSERT_EQ(formatted(seconds), expected) << seconds;
    }
}

// The parts the alarm writes around its date are, byte for byte, what the XML
// writer renders for the time-out's error reply.
TEST(IMDServerRuntime, TheAlarmsReplyIsTheWritersTimeoutReply) {
    const auto before = static_cast<std::int64_t>(IMDDate::now().unixTime());
    const auto rendered = IMDSerializeXMLPropertyList(IMDValue(IMDClientErrorResponse(
        IMDErrorCreateWithMessage(kIMDServerTimeoutReason, kIMDServerTimeoutCode))));
    const auto after = static_cast<std::int64_t>(IMDDate::now().unixTime());
    ASSERT_TRUE(rendered);
    const auto parts = IMDTimeoutReplyAroundDate();
    ASSERT_EQ(rendered->substr(0, parts.beforeDate.size()), parts.beforeDate);
    const std::string date = rendered->substr(parts.beforeDate.size(), IMDAlarmTimeout::kDateLength);
    EXPECT_EQ(rendered->substr(parts.beforeDate.size() + date.size()), parts.afterDate);
    bool dateOfTheRendering = false;
    for (std::int64_t second = before; second <= after; ++second) {
        std::string text(IMDAlarmTimeout::kDateLength, '?');
        IMDAlarmTimeout::formatDate(second, text.data());
        dateOfTheRendering = dateOfTheRendering || text == date;
    }
    EXPECT_TRUE(dateOfTheRendering) << date;
    EXPECT_EQ(parts.status, 1);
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
