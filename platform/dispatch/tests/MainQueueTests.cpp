/*
 * Exercises the process-wide main queue and the notification center that delivers on a posting
 * thread or on a queue. The tests share one technique: a first item holds a queue while posts,
 * cancellations or owner resets happen, and then it is released, so the outcome does not depend on
 * timing. An empty sync() afterwards drains a serial queue, and only then are the plain locals its
 * work wrote to read from the test thread.
 */
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/NotificationCenter.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

TEST(MainQueue, IsOneSerialQueueForTheWholeProcess) {
    const DispatchQueue main = mainQueue();
    EXPECT_TRUE(main == mainQueue());
    EXPECT_TRUE(main.isSerial());
    EXPECT_FALSE(main.isCurrent());

    std::vector<int> order;
    // Takes index by value because the loop moves on before the item runs; order can go by
    // reference since the sync below finishes after all fifty items.
    for (int index = 0; index < 50; ++index) main.async([&order, index] { order.push_back(index); });
    EXPECT_TRUE(main.sync([] { return mainQueue().isCurrent(); }));
    ASSERT_EQ(order.size(), 50u);
    for (int index = 0; index < 50; ++index) EXPECT_EQ(order[index], index);
}

TEST(MainQueue, TestOverrideRunsDelayedWorkOnItsManualClockAndEndsWithItsScope) {
    const DispatchQueue processQueue = mainQueue();
    // Declared outside the inner block so that the clock outlives the queue override that points
    // to it.
    ManualClock clock;
    {
        const auto scope =
            mainQueueInstance().install(std::make_shared<DispatchQueue>("main", QueueOptions{.clock = &clock}));
        EXPECT_FALSE(mainQueue() == processQueue);
        bool ran = false;
        mainQueue().asyncAfter(5s, [&] { ran = true; });
        clock.advance(4s);
        // Gives due work its chance to run before the check. At 4s the 5s item is not due; the
        // further 1s brings the clock to exactly 5s, which counts as due.
        mainQueue().sync([] {});
        EXPECT_FALSE(ran);
        clock.advance(1s);
        mainQueue().sync([] {});
        EXPECT_TRUE(ran);
    }
    EXPECT_TRUE(mainQueue() == processQueue);
}

TEST(MainQueue, PostedAndAwaitedWorkRunsThereInOrderAndTheWaitReturnsItsResult) {
    // Held until every post is queued, so what runs is decided by then.
    std::promise<void> release;
    postToMain([held = release.get_future().share()] { held.wait(); });

    std::vector<int> order;
    postToMain([&] { order.push_back(1); });
    auto owner = std::make_shared<int>(2);
    postToMain(std::weak_ptr<int>(owner), [&](int& value) { order.push_back(value); });
    auto gone = std::make_shared<int>(99);
    postToMain(std::weak_ptr<int>(gone), [&](int& value) { order.push_back(value); });
    // Ends the owner while its post still waits behind the held item, so the weak pointer has
    // expired when its turn comes. Were the post to run, 99 would stand between 2 and 3.
    gone.reset();
    release.set_value();

    waitOnMain([&] { order.push_back(3); });
    // The pair copies order on the main queue, so the test thread compares a value that no queued
    // work can still change.
    const auto seen = waitOnMain([&] { return std::pair(mainQueue().isCurrent(), order); });
    EXPECT_TRUE(seen.first);
    EXPECT_EQ(seen.second, (std::vector<int>{1, 2, 3})) << "a post whose owner ended does not run";
    // The exception is thrown on the main queue and has to reach the waiting thread with its type
    // intact.
    EXPECT_THROW(waitOnMain([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
}

#ifndef NDEBUG
// A wait for the main queue from its own work could never end: debug builds
// stop there and name the call site. A step that may run there says so.
TEST(MainQueueDeathTest, WaitOnMainFromTheMainQueueStopsUnlessTheStepRunsInline) {
    // The threadsafe style runs the dying statement in a freshly started copy of the test program.
    // A plain fork would carry over the calling thread alone, without the workers of queues
    // already in use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(mainQueue().sync([] { waitOnMain([] {}); }),
                 "MainQueueTests.cpp:[0-9]+: waits for queue \"main\" from that queue's own work");
    const DispatchQueue given("given main");
    EXPECT_DEATH(given.sync([&] { return waitOnMain(given, [] { return 1; }); }), "waits for queue \"given main\"");

    EXPECT_TRUE(mainQueue().sync(
        [] { return waitOnMain([] { return mainQueue().isCurrent(); }, WhenOnMain::runInline); }));
}
#endif

TEST(NotificationCenter, DeliversByNameAndSenderOnThePostingThreadOrTheObserversQueue) {
    NotificationCenter center;
    const int store = 0;
    // Equal in value to store but at another address: senders are told apart by address, so a post
    // from here reaches the any-sender observer and not the one registered for store.
    const int otherStore = 0;
    std::vector<std::string> heard;
    auto anySender = center.addObserver("changed", nullptr, std::nullopt, [&](const Notification& notification) {
        // 99 marks a notification without userInfo, which keeps it distinct from an empty
        // dictionary's 0. The first post carries one entry and gives "any:1"; the second carries
        // none and gives "any:99".
        heard.push_back("any:" + std::to_string(notification.userInfo ? notification.userInfo->size() : 99));
    });
    auto oneSender = center.addObserver("changed", &store, std::nullopt, [&](const Notification&) { heard.push_back("store"); });
    auto otherName = center.addObserver("other", nullptr, std::nullopt, [&](const Notification&) { heard.push_back("other"); });

    center.post("changed", &store, WexBase::Value::Dictionary{{"reason", 0}});
    center.post("changed", &otherStore);
    EXPECT_EQ(heard, (std::vector<std::string>{"any:1", "store", "any:99"}));

    DispatchQueue queue("observer");
    std::thread::id deliveredOn;
    auto queued = center.addObserver("queued", nullptr, queue, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    center.post("queued");
    queue.sync([] {});
    // A default id would mean that no delivery happened, so this check must accompany the next
    // one, which a missing delivery would pass too.
    EXPECT_NE(deliveredOn, std::thread::id());
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
}

TEST(NotificationCenter, CancelledTokenHearsNothingMoreAlsoOfAlreadyQueuedDeliveries) {
    NotificationCenter center;
    int heard = 0;
    auto token = center.addObserver("changed", nullptr, std::nullopt, [&](const Notification&) { ++heard; });
    center.post("changed");
    token.cancel();
    center.post("changed");
    EXPECT_EQ(heard, 1);

    DispatchQueue queue("observer");
    int queuedHeard = 0;
    auto queued = center.addObserver("changed", nullptr, queue, [&](const Notification&) { ++queuedHeard; });
    std::atomic<bool> released{false};
    queue.async([&] { while (!released) std::this_thread::yield(); }); // holds the queue
    center.post("changed"); // the delivery waits behind the held item
    // Cancels after the delivery was queued but before it could start, so the registration has to
    // be checked again when the item's turn comes.
    queued.cancel();
    released = true;
    queue.sync([] {});
    EXPECT_EQ(queuedHeard, 0);
}

TEST(NotificationCenter, HandlerMayCancelItsOwnTokenAndPostAgain) {
    NotificationCenter center;
    int heard = 0;
    // Declared before the registration so that the handler can capture it by reference; the
    // handler first runs at the post below, when the token has been assigned.
    WexBase::Cancellable token;
    token = center.addObserver("changed", nullptr, std::nullopt, [&](const Notification&) {
        ++heard;
        token.cancel();
        // Posts from inside a running delivery. The registration has just ended, so the handler is
        // not entered again and heard stays at 1 instead of recursing.
        center.post("changed");
    });
    center.post("changed");
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}

// Posted together, notifications reach each queue as if posted one by one:
// in order, after what a synchronous handler in between handed to the
// queue, and not to a registration cancelled meanwhile.
TEST(NotificationCenter, NotificationsPostedTogetherKeepTheOrderOfSeparatePosts) {
    NotificationCenter center;
    DispatchQueue first("first");
    DispatchQueue second("second");
    std::vector<std::string> onFirst, onSecond, onPoster;
    // Filled in last but declared first, because the handler of a1 captures it. That handler runs
    // on the queue "first" ahead of the deliveries of "c", so it cancels a registration whose
    // delivery may already be queued.
    WexBase::Cancellable laterOnFirst;
    auto a1 = center.addObserver("a", nullptr, first, [&](const Notification&) {
        onFirst.push_back("a");
        laterOnFirst.cancel();
    });
    auto a2 = center.addObserver("a", nullptr, second, [&](const Notification&) { onSecond.push_back("a"); });
    auto b = center.addObserver("b", nullptr, std::nullopt, [&](const Notification&) {
        onPoster.push_back("b");
        first.async([&] { onFirst.push_back("work of b"); });
    });
    auto c = center.addObserver("c", nullptr, first, [&](const Notification& n) {
        onFirst.push_back("c:" + std::to_string(n.userInfo->size()));
    });
    laterOnFirst = center.addObserver("c", nullptr, first, [&](const Notification&) { onFirst.push_back("cancelled"); });

    std::atomic<bool> released{false};
    // Holds both queues until the whole batch is posted. The loop works on copies of the queue
    // handles, which refer to the same queues as the originals.
    for (const auto& queue : {first, second}) queue.async([&] { while (!released) std::this_thread::yield(); });
    std::vector<Notification> together;
    together.push_back({.name = "a"});
    together.push_back({.name = "b"});
    together.push_back({.name = "c", .userInfo = WexBase::Value::Dictionary{{"x", 1}, {"y", 2}}});
    together.push_back({.name = "unobserved"});
    center.post(std::move(together));
    // Checked while both queues are still held: b has no queue, so its handler has finished on
    // this thread by the time post() returns.
    EXPECT_EQ(onPoster, std::vector<std::string>{"b"});
    released = true;
    first.sync([] {});
    second.sync([] {});
    // "a" runs first and cancels laterOnFirst, then comes the item that b's handler queued between
    // the two notifications, then "c:2" for the two dictionary entries. Grouping the deliveries
    // per queue without regard to b would put "c:2" before "work of b".
    EXPECT_EQ(onFirst, (std::vector<std::string>{"a", "work of b", "c:2"}));
    EXPECT_EQ(onSecond, std::vector<std::string>{"a"});
}
