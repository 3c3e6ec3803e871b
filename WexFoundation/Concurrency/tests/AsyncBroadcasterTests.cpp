#include "WexFoundation/Concurrency/AsyncBroadcastSubject.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace WexFoundation;

namespace {

template <class T>
std::vector<T> drain(AsyncStream<T>& stream) {
    std::vector<T> values;
    while (auto value = stream.next()) values.push_back(*value);
    return values;
}

} // namespace

TEST(AsyncBroadcaster, SubscribersGetLaterValuesAndEndAfterFinish) {
    AsyncBroadcaster<int> broadcaster;
    auto early = broadcaster.subscribe();
    broadcaster.yield(1);
    auto late = broadcaster.subscribe();
    broadcaster.yield(2);
    broadcaster.finish();
    broadcaster.yield(3);
    auto afterFinish = broadcaster.subscribe();

    EXPECT_EQ(drain(early), (std::vector<int>{1, 2}));
    EXPECT_EQ(drain(late), std::vector<int>{2});
    EXPECT_EQ(afterFinish.next(), std::nullopt);
    EXPECT_EQ(broadcaster.subscriberCount(), 0u);
}

TEST(AsyncBroadcaster, ConsumerThatStopsIsRemoved) {
    AsyncBroadcaster<int> broadcaster;
    auto kept = broadcaster.subscribe();
    {
        auto dropped = broadcaster.subscribe();
        EXPECT_EQ(broadcaster.subscriberCount(), 2u);
    }
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);

    std::stop_source stop;
    auto cancelled = broadcaster.subscribe();
    stop.request_stop();
    EXPECT_EQ(cancelled.next(stop.get_token()), std::nullopt);
    EXPECT_EQ(broadcaster.subscriberCount(), 1u);
    broadcaster.yield(5);
    EXPECT_EQ(kept.next(), 5);
}

TEST(AsyncBroadcastSubject, UnboundedRequestsTakeTheDefaultPolicy) {
    AsyncBroadcastSubject<int> newest(BufferingPolicy::bufferingNewest(1));
    auto slow = newest.subscribe();
    auto oldest = newest.subscribe(BufferingPolicy::bufferingOldest(5));
    for (int i = 1; i <= 7; ++i) newest.send(i);
    newest.finish();
    EXPECT_EQ(drain(slow), std::vector<int>{7});
    EXPECT_EQ(drain(oldest), (std::vector<int>{1, 2, 3, 4, 5}));

    AsyncBroadcastSubject<int> unbounded;
    auto all = unbounded.subscribe();
    for (int i = 1; i <= 3; ++i) unbounded.send(i);
    unbounded.finish();
    EXPECT_EQ(drain(all), (std::vector<int>{1, 2, 3}));
}

TEST(AsyncBroadcastSubject, ReleasingTheSubjectEndsItsStreams) {
    std::optional<AsyncStream<int>> stream;
    {
        AsyncBroadcastSubject<int> subject;
        stream.emplace(subject.subscribe());
        subject.send(1);
    }
    EXPECT_EQ(drain(*stream), std::vector<int>{1});
}

TEST(AsyncBroadcaster, ConnectForwardsASourceAndFinishesOnlyWhenItEnds) {
    AsyncBroadcaster<int> finishing;
    auto first = finishing.subscribe();
    auto second = finishing.subscribe();
    auto [source, feed] = AsyncStream<int>::make();
    for (int i = 1; i <= 3; ++i) feed.yield(i);
    feed.finish();
    finishing.connect(std::move(source)).value();
    EXPECT_TRUE(finishing.isFinished());
    EXPECT_EQ(drain(first), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(drain(second), (std::vector<int>{1, 2, 3}));

    AsyncBroadcaster<int> failing;
    auto receiver = failing.subscribe();
    auto [badSource, badFeed] = AsyncStream<int>::make();
    badFeed.yield(1);
    badFeed.yield(2);
    badFeed.finish(std::make_exception_ptr(std::runtime_error("source failed")));
    EXPECT_THROW(failing.connect(std::move(badSource)).value(), std::runtime_error);
    EXPECT_FALSE(failing.isFinished());
    EXPECT_EQ(receiver.next(), 1);
    EXPECT_EQ(receiver.next(), 2);
}

// Subscribers, senders and a finisher race: every stream still ends, and no
// subscriber stays registered after finish.
TEST(AsyncBroadcaster, SubscribeSendAndFinishRacesLeaveNoStreamOpen) {
    for (int round = 0; round < 20; ++round) {
        AsyncBroadcaster<int> broadcaster;
        constexpr int kSubscribers = 6;
        std::latch start(kSubscribers + 2);
        std::atomic<int> ended{0};
        std::vector<std::jthread> threads;
        for (int s = 0; s < kSubscribers; ++s) {
            threads.emplace_back([&, s] {
                start.arrive_and_wait();
                auto stream = broadcaster.subscribe(s % 2 ? BufferingPolicy::bufferingNewest(1)
                                                          : BufferingPolicy::unbounded());
                int previous = -1;
                while (auto value = stream.next()) {
                    EXPECT_GT(*value, previous); // one sender's values arrive in order
                    previous = *value;
                    if (s == 0 && *value > 50) break; // a consumer that leaves early
                }
                ++ended;
            });
        }
        threads.emplace_back([&] {
            start.arrive_and_wait();
            for (int i = 0; i < 200; ++i) broadcaster.yield(i);
        });
        threads.emplace_back([&] {
            start.arrive_and_wait();
            broadcaster.finish();
        });
        threads.clear(); // joins
        EXPECT_EQ(ended, kSubscribers);
        EXPECT_EQ(broadcaster.subscriberCount(), 0u);
        EXPECT_TRUE(broadcaster.isFinished());
    }
}
