#include "WexBase/UnfairLock.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

namespace {

// A consumer waiting on a condition_variable_any with an UnfairUniqueLock lets
// the lock go while it waits, and sees every item in order.
TEST(UnfairUniqueLock, WaitsOnAConditionVariableWithoutHoldingTheLock) {
    WexBase::UnfairLock lock;
    std::condition_variable_any itemArrived;
    std::deque<int> items;
    std::vector<int> received;

    std::thread consumer([&] {
        WexBase::UnfairUniqueLock held(lock);
        while (received.size() < 100) {
            while (items.empty()) itemArrived.wait(held);
            received.push_back(items.front());
            items.pop_front();
        }
    });
    for (int i = 0; i < 100; ++i) {
        WexBase::UnfairLockGuard guard(lock);
        items.push_back(i);
        itemArrived.notify_one();
    }
    consumer.join();

    ASSERT_EQ(received.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(received[i], i);
}

// unlock() lets others in, lock() takes the lock back, and the scope's end
// releases whatever it holds then, once.
TEST(UnfairUniqueLock, UnlockAndLockWithinTheScope) {
    WexBase::UnfairLock lock;
    const auto takenElsewhere = [&] {
        bool taken = false;
        std::thread([&] {
            if (lock.try_lock()) {
                taken = true;
                lock.unlock();
            }
        }).join();
        return taken;
    };
    {
        WexBase::UnfairUniqueLock held(lock);
        EXPECT_FALSE(takenElsewhere());
        held.unlock();
        EXPECT_TRUE(takenElsewhere());
        held.lock();
        EXPECT_FALSE(takenElsewhere());
    }
    EXPECT_TRUE(takenElsewhere());
    {
        WexBase::UnfairUniqueLock held(lock);
        held.unlock();
    }
    EXPECT_TRUE(takenElsewhere());
}

} // namespace
