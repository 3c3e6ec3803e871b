#include "platform/bluetooth/detail/StateDelivery.hpp"
#include "platform/bluetooth/detail/Subscribers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>
#include <thread>

using platform::bluetooth::detail::StateDelivery;
using platform::bluetooth::detail::Subscribers;

TEST(Subscribers, DeliversInOrderAndCancellingFromInsideStopsOnlyThatSubscriber) {
    Subscribers<int> subscribers;
    std::vector<std::string> seen;
    WexBase::Cancellable first;
    first = subscribers.add([&](const int& value) {
        seen.push_back("first " + std::to_string(value));
        if (value == 2) first.cancel();
    });
    auto second = subscribers.add([&](const int& value) { seen.push_back("second " + std::to_string(value)); });
    for (int value : {1, 2, 3}) subscribers.send(value);
    EXPECT_EQ(seen, (std::vector<std::string>{"first 1", "second 1", "first 2", "second 2", "second 3"}));
}

TEST(Subscribers, CancelWaitsForADeliveryRunningOnAnotherThread) {
    Subscribers<int> subscribers;
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<bool> finished{false};
    auto token = subscribers.add([&](const int&) {
        entered.set_value();
        released.wait();
        finished = true;
    });
    std::thread sender([&] { subscribers.send(1); });
    entered.get_future().wait();
    std::atomic<bool> cancelled{false};
    std::thread canceller([&] {
        token.cancel();
        cancelled = true;
    });
    release.set_value();
    canceller.join();
    EXPECT_TRUE(finished) << "cancel() returned while the handler still ran";
    sender.join();
    subscribers.send(2); // nothing: the handler would set the promise twice and throw
    EXPECT_TRUE(cancelled);
}

// The state's observers: the current value at subscription, then each change
// once and in order, also for an observer that subscribes from inside a
// delivery (which a recursive lock used to allow by re-entering).
TEST(StateDelivery, EachObserverSeesTheCurrentValueThenEachChangeOnce) {
    StateDelivery<int> state(0);
    std::vector<std::string> seen;
    WexBase::Cancellable inner;
    auto outer = state.observe([&](const int& value) {
        seen.push_back("outer " + std::to_string(value));
        if (value == 1) {
            inner = state.observe([&](const int& innerValue) { seen.push_back("inner " + std::to_string(innerValue)); });
            // A change made inside a delivery comes after the one being delivered.
            if (state.update(2)) state.deliver();
            seen.push_back("outer returns");
        }
    });
    EXPECT_FALSE(state.update(0)); // no change: nothing queued
    ASSERT_TRUE(state.update(1));
    state.deliver();
    EXPECT_EQ(seen, (std::vector<std::string>{"outer 0", "outer 1", "outer returns", "inner 1", "outer 2", "inner 2"}));
    EXPECT_EQ(state.current(), 2);

    seen.clear();
    inner.cancel();
    ASSERT_TRUE(state.update(3));
    state.deliver();
    EXPECT_EQ(seen, (std::vector<std::string>{"outer 3"}));
}

// A subscriber on another thread while a delivery runs gets its first value
// after that delivery, and before observe() returns.
TEST(StateDelivery, ObserveWaitsForADeliveryRunningOnAnotherThread) {
    StateDelivery<int> state(0);
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::vector<int> slowSeen;
    auto slow = state.observe([&](const int& value) {
        slowSeen.push_back(value);
        if (value == 1) {
            entered.set_value();
            released.wait();
        }
    });
    std::thread changer([&] {
        if (state.update(1)) state.deliver();
    });
    entered.get_future().wait();
    std::vector<int> lateSeen;
    std::atomic<bool> subscribed{false};
    std::thread subscriber([&] {
        auto late = state.observe([&](const int& value) { lateSeen.push_back(value); });
        subscribed = true;
        EXPECT_EQ(lateSeen, std::vector<int>{1});
    });
    release.set_value();
    changer.join();
    subscriber.join();
    EXPECT_TRUE(subscribed);
    EXPECT_EQ(slowSeen, (std::vector<int>{0, 1}));
}
