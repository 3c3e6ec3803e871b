#include "WexFoundation/Assertions/ValueAssertion.hpp"
#include "WexFoundation/Assertions/ValueAssertionMutex.hpp"
#include "WexFoundation/Assertions/WeakReference.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

using namespace WexFoundation;
using namespace std::chrono_literals;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClock;

// Records every handler call.
struct Calls {
    std::mutex mutex;
    std::vector<std::pair<int, bool>> calls;
    ValueAssertion<int>::InvalidationHandler handler() {
        return [this](const int& value, bool timedOut) {
            std::lock_guard lock(mutex);
            calls.emplace_back(value, timedOut);
        };
    }
    std::vector<std::pair<int, bool>> snapshot() {
        std::lock_guard lock(mutex);
        return calls;
    }
};

class ValueAssertionTest : public ::testing::Test {
protected:
    std::shared_ptr<ValueAssertion<int>> make(int value, std::optional<platform::dispatch::Clock::Duration> timeout,
                                              bool invalidateOnDealloc = false) {
        return ValueAssertion<int>::make(value, "label", {.timeout = timeout,
                                                          .invalidateOnDealloc = invalidateOnDealloc,
                                                          .invalidationHandler = calls_.handler(),
                                                          .clock = &clock_,
                                                          .timeoutQueue = queue_});
    }
    // Waits until the time-out queue has run everything handed to it.
    void drain() { queue_.sync([] {}); }

    ManualClock clock_;
    DispatchQueue queue_{"ValueAssertionTests"};
    Calls calls_;
};

TEST_F(ValueAssertionTest, InvalidateCallsTheHandlerOnce) {
    auto assertion = make(3, std::nullopt);
    EXPECT_TRUE(assertion->isValid());
    assertion->invalidate();
    assertion->invalidate();
    EXPECT_FALSE(assertion->isValid());
    EXPECT_EQ(calls_.snapshot(), (std::vector<std::pair<int, bool>>{{3, false}}));
}

TEST_F(ValueAssertionTest, TimeoutInvalidatesWithTheFlagAndLogsIt) {
    std::vector<std::string> lines;
    std::mutex linesMutex;
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        std::lock_guard lock(linesMutex);
        lines.emplace_back(entry.category);
        lines.back() += " " + std::string(entry.message);
    });
    auto timed = make(4, 2s);
    auto untouched = make(5, std::nullopt);
    clock_.advance(1s);
    drain();
    EXPECT_TRUE(timed->isValid());
    clock_.advance(1s);
    drain();
    EXPECT_FALSE(timed->isValid());
    EXPECT_TRUE(untouched->isValid());
    timed->invalidate();
    EXPECT_EQ(calls_.snapshot(), (std::vector<std::pair<int, bool>>{{4, true}}));
    platform::log::setSinkForTesting({});
    EXPECT_EQ(lines, std::vector<std::string>{"ValueAssertion<int> TIMEOUT: 4"});
}

// The time-out and invalidate() race from two threads: the handler runs once.
TEST_F(ValueAssertionTest, TimeoutRacingInvalidateCallsTheHandlerOnce) {
    for (int round = 0; round < 100; ++round) {
        auto assertion = make(round, 1s);
        std::thread timer([&] { clock_.advance(1s); });
        std::thread caller([&] { assertion->invalidate(); });
        timer.join();
        caller.join();
        drain();
        EXPECT_FALSE(assertion->isValid());
    }
    const auto calls = calls_.snapshot();
    ASSERT_EQ(calls.size(), 100u);
    for (int round = 0; round < 100; ++round) EXPECT_EQ(calls[round].first, round);
}

TEST_F(ValueAssertionTest, EndOfTheObjectInvalidatesOnlyWhenAsked) {
    make(1, std::nullopt, true).reset();
    make(2, std::nullopt, false).reset();
    // A released assertion's pending time-out does nothing.
    make(3, 1s, false).reset();
    clock_.advance(2s);
    drain();
    EXPECT_EQ(calls_.snapshot(), (std::vector<std::pair<int, bool>>{{1, false}}));
}

TEST_F(ValueAssertionTest, EqualityHashAndText) {
    auto first = ValueAssertion<int>::make(7, "first");
    auto second = ValueAssertion<int>::make(7, "second");
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(std::hash<ValueAssertion<int>>{}(*first), std::hash<ValueAssertion<int>>{}(*second));
    EXPECT_FALSE(*first == *ValueAssertion<int>::make(8, "first"));
    EXPECT_TRUE(std::regex_match(first->description(), std::regex(R"(ValueAssertion\(first - 0x[0-9a-f]{16}\))")))
        << first->description();
}

TEST_F(ValueAssertionTest, MutexKeepsTheNewestAssertionPerValue) {
    ValueAssertionMutex<int> mutex;
    auto older = make(1, std::nullopt);
    auto newer = make(1, std::nullopt);
    auto other = make(2, std::nullopt);
    mutex.insert(older);
    mutex.insert(other);
    mutex.insert(newer);
    EXPECT_FALSE(older->isValid());
    EXPECT_EQ(mutex.count(), 2u);
    EXPECT_EQ(mutex.values(), (std::unordered_set<int>{1, 2}));

    // Inserting a member again invalidates it and keeps it, invalid.
    mutex.insert(other);
    EXPECT_EQ(mutex.count(), 2u);
    EXPECT_EQ(mutex.values(), std::unordered_set<int>{1});
    EXPECT_EQ(mutex.validAssertions(), std::vector<std::shared_ptr<ValueAssertion<int>>>{newer});

    // Removing by an equal value takes out the member, not the object given.
    auto lookalike = make(1, std::nullopt);
    mutex.remove(lookalike);
    EXPECT_FALSE(newer->isValid());
    EXPECT_TRUE(lookalike->isValid());
    EXPECT_EQ(mutex.count(), 1u);
    EXPECT_FALSE(mutex.isEmpty());
    EXPECT_EQ(calls_.snapshot(), (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {1, false}}));
}

TEST(WeakReference, FreedObjectsReadAsAbsent) {
    auto living = std::make_shared<int>(1);
    auto firstGone = std::make_shared<int>(1);
    auto secondGone = std::make_shared<int>(2);
    const WeakReference<int> toLiving(living), toFirst(firstGone), toSecond(secondGone);
    EXPECT_TRUE(toFirst == toLiving);
    firstGone.reset();
    secondGone.reset();
    EXPECT_EQ(toFirst.object(), nullptr);
    EXPECT_TRUE(toFirst == toSecond);
    EXPECT_FALSE(toFirst == toLiving);
    EXPECT_EQ(std::hash<WeakReference<int>>{}(toLiving), std::hash<int>{}(1));
}

} // namespace
