#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/LodoFoundation/Lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace WexFoundation;

TEST(ThreadSafe, CopiesShareOneValue) {
    ThreadSafe<std::vector<int>> original;
    const auto copy = original;
    copy.setValue({1, 2});
    EXPECT_EQ(original.value(), (std::vector<int>{1, 2}));
    original.withLock([](auto& items) { items.push_back(3); });
    EXPECT_EQ(copy.value().size(), 3u);

    LodoFoundation::Lock<int> lock(1);
    const auto lockCopy = lock;
    lockCopy.setValue(2);
    EXPECT_EQ(lock.value(), 2);
}

TEST(ThreadSafe, ConcurrentIncrementsThroughWithLockAreNeverLost) {
    ThreadSafe<int> counter(0);
    constexpr int kThreads = 8, kIncrements = 1000;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([counter] {
                for (int i = 0; i < kIncrements; ++i) counter.withLock([](int& value) { ++value; });
            });
        }
    }
    EXPECT_EQ(counter.value(), kThreads * kIncrements);
}

TEST(ThreadSafe, ThrowingClosureKeepsItsChangesAndReleasesTheLock) {
    ThreadSafe<int> value(1);
    EXPECT_THROW(value.withLock([](int& v) {
        v = 5;
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(value.withLock([](int& v) { return v * 2; }), 10);
}

TEST(QueuePresets, SharedQueuesHaveTheirLabelsAndKinds) {
    EXPECT_EQ(QueuePresets::utilityConcurrent().label(), "WexCore/Utility/Concurrent");
    EXPECT_FALSE(QueuePresets::utilityConcurrent().isSerial());
    EXPECT_EQ(QueuePresets::userInitiatedConcurrent().label(), "WexCore/UserInitiated/Concurrent");
    EXPECT_EQ(QueuePresets::userInitiatedConcurrent().qualityOfService(),
              platform::dispatch::QualityOfService::userInitiated);
    EXPECT_EQ(QueuePresets::utilitySerial().label(), "WexCore/Utility/Serial");
    EXPECT_TRUE(QueuePresets::utilitySerial().isSerial());
    EXPECT_TRUE(QueuePresets::deviceEvents().isSerial());
    EXPECT_TRUE(QueuePresets::deviceEvents() == QueuePresets::deviceEvents());
}

// A runtime's set serves while it is installed, and its threads' stop ends
// it; afterwards the process's own set serves again.
TEST(QueuePresets, ARuntimesSetServesUntilItsThreadsStop) {
    platform::dispatch::ProcessThreads threads;
    const auto set = QueuePresets::makeOwnedBy(threads);
    {
        const auto installed = QueuePresets::instance().install(set);
        EXPECT_TRUE(QueuePresets::deviceEvents() == set->deviceEvents);
        EXPECT_EQ(QueuePresets::userInitiatedConcurrent().label(), "WexCore/UserInitiated/Concurrent");
        EXPECT_EQ(QueuePresets::utilityConcurrent().width(), set->utilityConcurrent.width());
        threads.stop();
        EXPECT_TRUE(QueuePresets::utilitySerial().isStopped());
    }
    EXPECT_FALSE(QueuePresets::deviceEvents() == set->deviceEvents);
    EXPECT_FALSE(QueuePresets::deviceEvents().isStopped());
}
