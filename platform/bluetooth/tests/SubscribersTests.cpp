#include "platform/bluetooth/detail/Subscribers.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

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
