/*
 * Checks which posted values reach a typed main-queue handler, in what order, and what a cancelled
 * token still receives. Handlers write to plain locals, which the test thread reads only after an
 * empty mainQueue().sync: the queue is serial, so that call returns after the deliveries queued
 * before it.
 */
#include "platform/dispatch/MainQueueObservation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace platform::dispatch;

namespace {
enum class Phase { sleeping, darkWake, userWake };
} // namespace

TEST(MainQueueObservation, DeliversOnlyValuesOfItsTypeOnTheMainQueueInOrder) {
    NotificationCenter center;
    std::vector<std::string> heard;
    auto phases = addMainQueueObserver<Phase>(center, "phase", [&](const Phase& phase) {
        EXPECT_TRUE(mainQueue().isCurrent());
        heard.push_back("phase" + std::to_string(static_cast<int>(phase)));
    });
    auto flags = addMainQueueObserver<bool>(center, "flag", [&](const bool& flag) {
        EXPECT_TRUE(mainQueue().isCurrent());
        heard.push_back(flag ? "true" : "false");
    });
    const int sender = 0;
    center.post(Notification{.name = "phase", .sender = &sender, .object = Phase::sleeping});
    // Has the same number as Phase::userWake, so a handler that converted integers would add a
    // second "phase2" right after "phase0".
    center.post(Notification{.name = "phase", .object = 2});                      // another type
    center.post(Notification{.name = "phase"});                                   // no object
    center.post(Notification{.name = "flag", .object = std::optional<bool>{}});   // absent value
    center.post(Notification{.name = "flag", .object = std::optional<bool>{true}});
    center.post(Notification{.name = "flag", .object = false});
    center.post(Notification{.name = "phase", .object = Phase::userWake});
    mainQueue().sync([] {});
    EXPECT_EQ(heard, (std::vector<std::string>{"phase0", "true", "false", "phase2"}));
}

TEST(MainQueueObservation, CancelledTokenHearsNothingAlreadyQueued) {
    NotificationCenter center;
    int heard = 0;
    auto token = addMainQueueObserver<bool>(center, "flag", [&](const bool&) { ++heard; });
    // Posting from the main queue's own work keeps the delivery waiting: the serial queue is busy
    // with this block until cancel() has run.
    mainQueue().sync([&] {
        center.post(Notification{.name = "flag", .object = true});
        token.cancel();
    });
    mainQueue().sync([] {});
    EXPECT_EQ(heard, 0);
}
