#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/Concurrency/Published.hpp"

#include "platform/dispatch/Clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace WexFoundation {
namespace {

using namespace std::chrono_literals;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClock;
using platform::dispatch::QueueOptions;

// One step of a script: send a value, or let time pass.
struct OperatorScriptStep {
    std::optional<int> send;
    std::chrono::milliseconds advance{0};
};
OperatorScriptStep sendValue(int value) { return {value, {}}; }
OperatorScriptStep letPass(std::chrono::milliseconds duration) { return {std::nullopt, duration}; }

// Each batch as one number of its digits: {1, 2, 3} gives 123.
Publisher<int> batchesAsNumbers(Publisher<std::vector<int>> batches) {
    return Publisher<int>::deferred([batches](std::function<void(const int&)> receive) {
        return batches.sink([receive](const std::vector<int>& batch) {
            int number = 0;
            for (const int digit : batch) number = number * 10 + digit;
            receive(number);
        });
    });
}

TEST(PublisherOperators, TimedAndFilteringOperatorsOnTheManualClock) {
    using Build = std::function<Publisher<int>(Publisher<int>, DispatchQueue)>;
    struct Case {
        const char* name;
        Build build;
        std::vector<OperatorScriptStep> script;
        std::vector<int> expected;
    };
    const std::vector<Case> cases{
        {"removeDuplicates drops a repeat of the value before",
         [](Publisher<int> source, DispatchQueue) { return removeDuplicates(source); },
         {sendValue(1), sendValue(1), sendValue(2), sendValue(2), sendValue(1)},
         {1, 2, 1}},
        {"receiveOn keeps the order",
         [](Publisher<int> source, DispatchQueue queue) { return receiveOn(source, queue); },
         {sendValue(1), sendValue(2), sendValue(3)},
         {1, 2, 3}},
        {"debounce gives a burst's last value once the interval is quiet",
         [](Publisher<int> source, DispatchQueue queue) { return debounce(source, 10ms, queue); },
         {sendValue(1), letPass(3ms), sendValue(2), letPass(3ms), sendValue(3), letPass(9ms), sendValue(-1),
          sendValue(3), letPass(10ms), sendValue(4), letPass(10ms)},
         {3, 4}},
        {"debounce gives nothing before the interval has passed",
         [](Publisher<int> source, DispatchQueue queue) { return debounce(source, 10ms, queue); },
         {sendValue(1), letPass(9ms)},
         {}},
        {"throttleLatest passes the first at once and the latest of each interval",
         [](Publisher<int> source, DispatchQueue queue) { return throttleLatest(source, 10ms, queue); },
         {sendValue(1), sendValue(2), sendValue(3), letPass(10ms), letPass(10ms), sendValue(4), letPass(5ms),
          sendValue(5), letPass(5ms)},
         {1, 3, 4, 5}},
        {"collectByTimeOrCount gives a full batch at once, a short one an interval after its first value",
         [](Publisher<int> source, DispatchQueue queue) {
             return batchesAsNumbers(collectByTimeOrCount(source, 10ms, 3, queue));
         },
         {sendValue(1), sendValue(2), sendValue(3), sendValue(4), letPass(9ms), letPass(1ms), letPass(30ms),
          sendValue(5), letPass(5ms), sendValue(6), letPass(5ms), sendValue(7), sendValue(8), sendValue(9)},
         {123, 4, 56, 789}},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        DispatchQueue queue("operators", QueueOptions{.clock = &clock});
        Subject<int> source;
        std::vector<int> received;
        auto token = c.build(source.publisher(), queue).sink([&](const int& value) { received.push_back(value); });
        for (const auto& step : c.script) {
            if (step.send) source.send(*step.send);
            queue.sync([] {});
            clock.advance(step.advance);
            queue.sync([] {});
        }
        EXPECT_EQ(received, c.expected) << c.name;
        token.cancel();
        source.send(99);
        clock.advance(1s);
        queue.sync([] {});
        EXPECT_EQ(received, c.expected) << c.name << ": after the token ended";
    }
}

TEST(Published, AnnouncesBeforeStoringAndGivesTheCurrentValueOnSubscription) {
    Published<std::string> name("first");
    std::vector<std::pair<std::string, std::string>> seen;  // (received, stored while receiving)
    auto token = name.sink([&](const std::string& value) { seen.emplace_back(value, name.value()); });
    name.set("second");
    name.set("second");
    EXPECT_EQ(name.value(), "second");
    const std::vector<std::pair<std::string, std::string>> expected{
        {"first", "first"}, {"second", "first"}, {"second", "second"}};
    EXPECT_EQ(seen, expected);
}

TEST(Published, LatestPairsWithoutRepeatsReachTheQueueInOrder) {
    ManualClock clock;
    DispatchQueue queue("pairs", QueueOptions{.clock = &clock});
    Published<float> volume(0.0F);
    Published<bool> muted(false);
    std::vector<std::pair<float, bool>> pairs;
    auto token = receiveOn(removeDuplicates(combineLatest(volume.publisher(), muted.publisher())), queue)
                     .sink([&](const std::pair<float, bool>& pair) {
                         EXPECT_TRUE(queue.isCurrent());
                         pairs.push_back(pair);
                     });
    volume.set(0.5F);
    muted.set(true);
    muted.set(true);
    volume.set(0.5F);
    queue.sync([] {});
    const std::vector<std::pair<float, bool>> expected{{0.0F, false}, {0.5F, false}, {0.5F, true}};
    EXPECT_EQ(pairs, expected);
}

} // namespace
} // namespace WexFoundation
