/*
 * Checks that the pairing slot has one holder at a time and passes to waiting callers in the order
 * they arrived. Waiting callers run on background threads, because acquire blocks until the slot
 * is granted or the caller is stopped. Each test waits for the expected line before its next step,
 * then releases or stops and reads the result from the future. The slot's state is read through
 * the main queue.
 */
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"
#include "WexCore/tests/HostSwap/HostSwapTestSupport.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace WexCore;
using platform::dispatch::mainQueue;
using WexBase::UUID;

namespace {

class HostSwapSlot : public ::testing::Test, public HostSwapMainQueueFixture {
protected:
    // Token, id and stop token are copied, since the thread can outlive the arguments. The
    // returned future also waits for the thread when destroyed, so a caller that is never granted
    // or stopped hangs the test.
    std::future<bool> acquireInBackground(const UUID& token, const std::string& id, std::stop_token stop = {}) {
        return std::async(std::launch::async, [this, token, id, stop] { return slot->acquire(token, id, stop); });
    }
    // Call this after starting each waiter. Without it the threads could reach the slot in either
    // order, and the arrival order would be left to chance.
    bool queued(std::deque<UUID> tokens) {
        return eventually([&] { return slot->queuedTokensForTesting() == tokens; });
    }
    std::optional<UUID> holder() { return mainQueue().sync([&] { return slot->activeTokenForTesting(); }); }

    std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> slot = HostSwapPeripheralAcquisitionCoordinator::make();
    const UUID a, b, c, d;
};

} // namespace

TEST_F(HostSwapSlot, ServesCallersInArrivalOrder) {
    LogRecorder log("HostSwap");
    ASSERT_TRUE(slot->acquire(a, "aaaa-1"));
    auto second = acquireInBackground(b, "bbbb-2");
    ASSERT_TRUE(queued({b}));
    auto third = acquireInBackground(c, "cccc-3");
    ASSERT_TRUE(queued({b, c}));

    slot->release(a);
    EXPECT_TRUE(second.get());
    EXPECT_EQ(holder(), b);
    slot->release(b);
    EXPECT_TRUE(third.get());
    slot->release(c);
    EXPECT_EQ(holder(), std::nullopt);
    // Free again: the next caller is granted at once.
    EXPECT_TRUE(slot->acquire(d, "dddd-4"));

    const auto lines = hostSwapLogMessages(log.lines());
    // The count leaves the holder out: when b is granted, only c waits, so queued=1. Handing over
    // to a waiter logs just the new holder, and "Released" appears only once nobody is waiting.
    // Ids are cut to four characters, aaaa-1 to aaaa.
    const std::vector<std::string> expected = {
        "[AcquisitionCoordinator] Operation aaaa acquired the Bluetooth pairing slot; queued=0",
        "[AcquisitionCoordinator] Queued operation bbbb for the Bluetooth pairing slot; queued=1",
        "[AcquisitionCoordinator] Queued operation cccc for the Bluetooth pairing slot; queued=2",
        "[AcquisitionCoordinator] Operation bbbb acquired the Bluetooth pairing slot; queued=1",
        "[AcquisitionCoordinator] Operation cccc acquired the Bluetooth pairing slot; queued=0",
        "[AcquisitionCoordinator] Released the Bluetooth pairing slot; queued=0",
        "[AcquisitionCoordinator] Operation dddd acquired the Bluetooth pairing slot; queued=0",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(HostSwapSlot, StoppedWaiterLeavesTheLineAndOthersKeepTheirOrder) {
    ASSERT_TRUE(slot->acquire(a, "a"));
    std::stop_source stopC;
    auto second = acquireInBackground(b, "b");
    ASSERT_TRUE(queued({b}));
    auto third = acquireInBackground(c, "c", stopC.get_token());
    ASSERT_TRUE(queued({b, c}));
    auto fourth = acquireInBackground(d, "d");
    ASSERT_TRUE(queued({b, c, d}));

    // The stopped caller is the middle one, so the check that follows shows the gap closing
    // without b and d changing places.
    stopC.request_stop();
    EXPECT_FALSE(third.get());
    EXPECT_TRUE(queued({b, d}));
    slot->release(a);
    EXPECT_TRUE(second.get());
    slot->release(b);
    EXPECT_TRUE(fourth.get());
    EXPECT_EQ(holder(), d);

    // Stopped before asking: refused without entering the line.
    std::stop_source early;
    early.request_stop();
    // d still holds the slot, so this call would block for good if the early stop were ignored.
    EXPECT_FALSE(slot->acquire(UUID(), "late", early.get_token()));
    EXPECT_TRUE(queued({}));
}

TEST_F(HostSwapSlot, ReleaseByATokenThatDoesNotHoldTheSlotChangesNothing) {
    ASSERT_TRUE(slot->acquire(a, "a"));
    auto second = acquireInBackground(b, "b");
    ASSERT_TRUE(queued({b}));
    // b is waiting and c is unknown to the slot. Neither may free it for a, and b must not lose
    // its place.
    for (const auto& stranger : {b, c}) slot->release(stranger);
    EXPECT_EQ(holder(), a);
    EXPECT_TRUE(queued({b}));
    slot->release(a);
    EXPECT_TRUE(second.get());
}

TEST_F(HostSwapSlot, WaiterGrantedAndStoppedInTheSameTurnReleasesAtOnce) {
    ASSERT_TRUE(slot->acquire(a, "a"));
    std::stop_source stopB;
    auto second = acquireInBackground(b, "b", stopB.get_token());
    ASSERT_TRUE(queued({b}));
    auto third = acquireInBackground(c, "c");
    ASSERT_TRUE(queued({b, c}));

    // Hold the main queue so that the grant and the stop land in one turn.
    auto gate = std::make_shared<HostSwapContinuation<bool>>();
    mainQueue().async([gate] { gate->wait(); });
    // Neither call may wait for the main queue, because the gate holding it opens only after both.
    slot->release(a);
    stopB.request_stop();
    gate->resume(true);

    // b was granted the slot but reports failure, so it must also pass the slot on, or c would
    // wait forever.
    EXPECT_FALSE(second.get());
    EXPECT_TRUE(third.get());
    EXPECT_EQ(holder(), c);
}
