#include "mobile-device-client/Refresh/MobileDeviceRefreshTaskCoordinator.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace WexIMDClient {
namespace {

using Coordinator = MobileDeviceRefreshTaskCoordinator;
using Trigger = CompanionTrigger;
using namespace std::chrono_literals;

// Holds the operations that wait on it until the test opens it; counts the
// operations that started.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++started_;
        changed_.notify_all();
        changed_.wait_for(lock, 20s, [&] { return open_; });
    }
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitForStarted(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return started_ >= count; });
    }
    int started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int started_ = 0;
};

// Records the requests of the companion passes it runs; each waits for its gate.
class CompanionPasses {
public:
    Coordinator::CompanionOperation operation() {
        return [this](const CompanionRequest& request, std::stop_token) {
            {
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            gate().pass();
        };
    }
    Gate& gate() {
        const std::lock_guard lock(mutex_);
        return *gates_.at(std::min(requests_.size(), gates_.size()) - 1);
    }
    std::vector<CompanionRequest> requests() {
        const std::lock_guard lock(mutex_);
        return requests_;
    }
    // Opens the gate of the pass that runs now, the n-th (from 1).
    void finishPass(std::size_t n) { gates_.at(n - 1)->open(); }
    bool waitForPasses(std::size_t n) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (requests().size() >= n && gates_.at(n - 1)->started() >= 1) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<CompanionRequest> requests_;
    std::vector<std::unique_ptr<Gate>> gates_ = [] {
        std::vector<std::unique_ptr<Gate>> gates;
        for (int index = 0; index < 8; ++index) gates.push_back(std::make_unique<Gate>());
        return gates;
    }();
};

CompanionRequest request(std::set<std::string> watches, bool forceFullRead = false, Trigger trigger = Trigger::scheduled,
                         const std::string& parentName = "Phone") {
    return {Testing::sampleDevice("PARENT", parentName), std::move(watches), forceFullRead, false, trigger};
}

template <class Predicate>
bool eventuallyHolds(Predicate predicate) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (predicate()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(RefreshTaskCoordinator, DiscoveryRequestsJoinTheRunningPassAndShareItsError) {
    const auto coordinator = Coordinator::make();
    Gate gate;
    std::atomic<int> runs{0};
    auto failing = [&](std::stop_token) {
        ++runs;
        gate.pass();
        throw std::runtime_error("pass failed");
    };
    auto first = coordinator->discoveryTask(failing);
    ASSERT_TRUE(gate.waitForStarted(1));
    auto second = coordinator->discoveryTask(failing);
    auto third = coordinator->discoveryTask(failing);
    gate.open();
    for (auto* task : {&first, &second, &third}) EXPECT_THROW(task->value(), std::runtime_error);
    EXPECT_EQ(runs, 1);

    // Once awaited, the entry is gone: the next request runs anew.
    EXPECT_FALSE(coordinator->snapshotForTesting().hasDiscoveryTask);
    coordinator->discoveryTask([&](std::stop_token) { ++runs; }).value();
    EXPECT_EQ(runs, 2);
}

TEST(RefreshTaskCoordinator, ACancelledTaskIsReplacedAndItsEndLeavesTheNewEntry) {
    const auto coordinator = Coordinator::make();
    // Discovery and LE alike.
    Gate oldGate, newGate;
    auto old = coordinator->discoveryTask([&](std::stop_token) { oldGate.pass(); });
    auto oldLE = coordinator->bleTask("D", [&](std::stop_token) {
        oldGate.pass();
        return Testing::sampleDevice("D", "old");
    });
    ASSERT_TRUE(oldGate.waitForStarted(2));
    old.cancel();
    oldLE.cancel();
    std::atomic<int> runs{0};
    auto replacement = coordinator->discoveryTask([&](std::stop_token) {
        ++runs;
        newGate.pass();
    });
    auto replacementLE = coordinator->bleTask("D", [&](std::stop_token) {
        newGate.pass();
        return Testing::sampleDevice("D", "new");
    });
    ASSERT_TRUE(newGate.waitForStarted(2));
    oldGate.open();
    old.value();
    EXPECT_EQ(oldLE.value().name, "old");
    const auto snapshot = coordinator->snapshotForTesting();
    EXPECT_TRUE(snapshot.hasDiscoveryTask) << "the old task's end left the new entry";
    EXPECT_EQ(snapshot.bleDeviceIDs, std::vector<std::string>{"D"});
    // A request now joins the replacement.
    auto joined = coordinator->bleTask("D", [](std::stop_token) -> MobileDevice { throw std::logic_error("not run"); });
    newGate.open();
    replacement.value();
    EXPECT_EQ(joined.value().name, "new");
    EXPECT_EQ(runs, 1);
}

TEST(RefreshTaskCoordinator, LEReadsOfTwoDevicesRunTogether) {
    const auto coordinator = Coordinator::make();
    Gate gate;
    auto read = [&](const std::string& name) {
        return [&, name](std::stop_token) {
            gate.pass();
            return Testing::sampleDevice(name, name);
        };
    };
    auto a = coordinator->bleTask("A", read("A"));
    auto b = coordinator->bleTask("B", read("B"));
    EXPECT_TRUE(gate.waitForStarted(2)) << "both run at once";
    gate.open();
    EXPECT_EQ(a.value().id, "A");
    EXPECT_EQ(b.value().id, "B");
}

TEST(RefreshTaskCoordinator, CompanionRequestsJoinOrQueueAgainstTheRunningRequest) {
    struct Row {
        const char* name;
        CompanionRequest running;
        CompanionRequest newcomer;
        bool queueIfRunning;
        bool joins;
    };
    const Row rows[] = {
        {"covered subset joins", request({"A", "B"}), request({"A"}), false, true},
        {"a Watch not read is queued", request({"A", "B"}), request({"A", "C"}), false, false},
        {"a forced read of an unforced pass is queued", request({"A", "B"}), request({"A"}, true), false, false},
        {"all Watches against some is queued", request({"A", "B"}), request({}), false, false},
        {"all covers some", request({}), request({"A"}), false, true},
        {"all covers all", request({}), request({}), false, true},
        {"a forced read joins a forced pass", request({}, true), request({"A"}, true), false, true},
        {"a forced read of an unforced all-pass is queued", request({}), request({"A"}, true), false, false},
        {"queueIfRunning never joins, even the same request", request({"A"}), request({"A"}), true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto coordinator = Coordinator::make();
        CompanionPasses passes;
        auto running = coordinator->companionTask(row.running, false, passes.operation());
        ASSERT_TRUE(passes.waitForPasses(1));
        (void)coordinator->companionTask(row.newcomer, row.queueIfRunning, passes.operation());
        const auto snapshot = coordinator->snapshotForTesting();
        EXPECT_EQ(snapshot.companionRequests.at("PARENT"), row.running);
        EXPECT_EQ(snapshot.pendingCompanionRequests.contains("PARENT"), !row.joins);
        passes.finishPass(1);
        running.value();
        if (!row.joins) {
            // Exactly one new pass, for the queued request, with nothing queued.
            ASSERT_TRUE(passes.waitForPasses(2));
            EXPECT_EQ(passes.requests().at(1), row.newcomer);
            EXPECT_TRUE(coordinator->snapshotForTesting().pendingCompanionRequests.empty());
            passes.finishPass(2);
            ASSERT_TRUE(eventuallyHolds([&] { return coordinator->snapshotForTesting().companionRequests.empty(); }));
        }
        EXPECT_EQ(passes.requests().size(), row.joins ? 1u : 2u);
    }
}

TEST(RefreshTaskCoordinator, QueuedRequestsMergeIntoOnePendingRequest) {
    struct Row {
        const char* name;
        CompanionRequest pending;
        CompanionRequest newcomer;
        std::set<std::string> watches;
        bool forceFullRead;
        Trigger trigger;
    };
    const Row rows[] = {
        {"sets join, stronger trigger stays", request({"A"}, false, Trigger::userInitiated),
         request({"B"}, true, Trigger::scheduled, "Newer"), {"A", "B"}, true, Trigger::userInitiated},
        {"all Watches wins", request({"A"}), request({}, false, Trigger::scheduled, "Newer"), {}, false, Trigger::scheduled},
        {"userInitiated outranks targeted", request({"A"}, false, Trigger::targeted),
         request({"A"}, false, Trigger::userInitiated, "Newer"), {"A"}, false, Trigger::userInitiated},
        {"targeted does not outrank userInitiated", request({"A"}, false, Trigger::userInitiated),
         request({"A"}, false, Trigger::targeted, "Newer"), {"A"}, false, Trigger::userInitiated},
        {"targeted outranks fullRefresh", request({"A"}, false, Trigger::fullRefresh),
         request({"A"}, false, Trigger::targeted, "Newer"), {"A"}, false, Trigger::targeted},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto coordinator = Coordinator::make();
        CompanionPasses passes;
        auto running = coordinator->companionTask(request({"Z"}), false, passes.operation());
        ASSERT_TRUE(passes.waitForPasses(1));
        (void)coordinator->companionTask(row.pending, true, passes.operation());
        (void)coordinator->companionTask(row.newcomer, true, passes.operation());
        // A covered request joins and leaves the pending one as it is.
        (void)coordinator->companionTask(request({"Z"}), false, passes.operation());
        const auto pending = coordinator->snapshotForTesting().pendingCompanionRequests.at("PARENT");
        EXPECT_EQ(pending.companionIdentifiers, row.watches);
        EXPECT_EQ(pending.forceFullRead, row.forceFullRead);
        EXPECT_EQ(pending.trigger, row.trigger);
        EXPECT_EQ(pending.parent.name, "Newer") << "the latest queued parent record";
        passes.finishPass(1);
        running.value();
        ASSERT_TRUE(passes.waitForPasses(2));
        EXPECT_EQ(passes.requests().at(1), pending);
        passes.finishPass(2);
        ASSERT_TRUE(eventuallyHolds([&] { return coordinator->snapshotForTesting().companionRequests.empty(); }));
        EXPECT_EQ(passes.requests().size(), 2u);
    }
}

TEST(RefreshTaskCoordinator, CancelAllEmptiesEveryTableAndDropsQueuedRequests) {
    const auto coordinator = Coordinator::make();
    CompanionPasses passes;
    Gate gate;
    std::atomic<int> cancelledSeen{0};
    auto discovery = coordinator->discoveryTask([&](std::stop_token stop) {
        gate.pass();
        cancelledSeen += stop.stop_requested();
        if (stop.stop_requested()) throw WexFoundation::CancellationError();
    });
    auto le = coordinator->bleTask("D", [&](std::stop_token stop) {
        gate.pass();
        cancelledSeen += stop.stop_requested();
        return Testing::sampleDevice("D");
    });
    auto companion = coordinator->companionTask(request({"A"}), false, passes.operation());
    (void)coordinator->companionTask(request({"B"}), true, passes.operation());
    ASSERT_TRUE(gate.waitForStarted(2));
    ASSERT_TRUE(passes.waitForPasses(1));

    coordinator->cancelAll();
    const auto empty = coordinator->snapshotForTesting();
    EXPECT_FALSE(empty.hasDiscoveryTask);
    EXPECT_TRUE(empty.companionRequests.empty() && empty.pendingCompanionRequests.empty() && empty.bleDeviceIDs.empty());

    // New requests start at once, and the cancelled tasks' ends leave them be.
    Gate fresh;
    auto next = coordinator->discoveryTask([&](std::stop_token) { fresh.pass(); });
    ASSERT_TRUE(fresh.waitForStarted(1));
    gate.open();
    passes.finishPass(1);
    EXPECT_THROW(discovery.value(), WexFoundation::CancellationError);
    (void)le.value();
    companion.value();
    EXPECT_EQ(cancelledSeen, 2);
    EXPECT_TRUE(coordinator->snapshotForTesting().hasDiscoveryTask);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(passes.requests().size(), 1u) << "the queued request was dropped";
    fresh.open();
    next.value();
}

TEST(RefreshTaskCoordinator, TasksOutliveTheCoordinatorAndSkipTheirEnds) {
    auto coordinator = Coordinator::make();
    Gate gate;
    auto task = coordinator->discoveryTask([&](std::stop_token) { gate.pass(); });
    ASSERT_TRUE(gate.waitForStarted(1));
    coordinator.reset();
    gate.open();
    EXPECT_NO_THROW(task.value());
}

} // namespace
} // namespace WexIMDClient
