// The statistics heartbeat on a manual clock, with a listed provider and a
// scripted defer policy: which devices are due, deferral in the middle of a
// run, activation and invalidation, and the texts of its log lines.

#include "StatsTestSupport.hpp"
#include "ClientTestSupport.hpp"

#include "stats/Client/DeviceStatsClient.hpp"
#include "stats/Heartbeat/DeviceStatsHeartbeat.hpp"
#include "stats/Heartbeat/DeviceStatsHeartbeatState.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

using namespace WexStats;
using namespace std::chrono_literals;
using WexFoundation::BudState;
using WexFoundation::Device;
using Result = DeviceStatsHeartbeat::Result;

namespace {

constexpr double kHeartbeatStart = 1765800000;

Device headsetWithBuds(std::string id, std::set<BudState> inEar) {
    auto device = StatsTesting::headset(std::move(id));
    device._inEarState = std::move(inEar);
    return device;
}

Device computer(std::string id, double updatedAt) {
    auto device = StatsTesting::headset(std::move(id));
    device.kind = WexFoundation::DeviceKind::mac;
    device.updatedAt = {WexBase::Date::fromUnixTime(updatedAt)};
    return device;
}

std::size_t occurrences(WexTesting::LogLines& log, const std::string& text) {
    WexFoundation::DiskLog::flush();
    const auto lines = log.lines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    }));
}

class DeviceStatsHeartbeatTest : public ::testing::Test {
protected:
    std::shared_ptr<DeviceStatsClient> makeClient() {
        return DeviceStatsClient::create(
            provider, std::nullopt,
            {.transport = bus->transportFactory(),
             .clock = &clock,
             .now = [now = now] { return WexBase::Date::fromUnixTime(now->load()); },
             .isDeviceEligibleForStats = [](const std::string& id) { return id != "INELIGIBLE"; },
             .observeComputerSleepState = [](auto) { return WexBase::Cancellable(); }});
    }

    std::shared_ptr<DeviceStatsHeartbeat> makeHeartbeat(DeviceStatsHeartbeatConfiguration configuration =
                                                            DeviceStatsHeartbeatConfiguration::defaultConfiguration()) {
        return DeviceStatsHeartbeat::create(
            client, configuration,
            {.scheduler = {.clock = clock,
                           .shouldDefer = [this] { return deferAfter >= 0 && deferQueries++ >= deferAfter; },
                           .onCompletion = [results = results](Result result) { results->push(result); }},
             .now = [now = now] { return WexBase::Date::fromUnixTime(now->load()); },
             .monotonicClock = &clock});
    }

    // Reports every listed device once at the current time.
    void reportAll(const std::vector<Device>& devices) {
        for (const auto& device : devices) client->deviceFound(device);
        client->queue().sync([] {});
    }

    // The identifiers whose last submission is now, after the client ran what was handed over.
    std::vector<std::string> submittedNow() {
        client->queue().sync([] {});
        std::vector<std::string> identifiers;
        for (const auto& snapshot : client->heartbeatSnapshots()) {
            if (snapshot.lastSubmissionDate == WexBase::Date::fromUnixTime(now->load())) {
                identifiers.push_back(snapshot.device.id);
            }
        }
        return identifiers;
    }

    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(kHeartbeatStart);
    std::shared_ptr<StatsTesting::ListedDevices> provider = std::make_shared<StatsTesting::ListedDevices>();
    std::shared_ptr<DeviceStatsClient> client = makeClient();
    std::shared_ptr<WexTesting::Inbox<Result>> results = std::make_shared<WexTesting::Inbox<Result>>();
    int deferAfter = -1;
    int deferQueries = 0;
};

TEST_F(DeviceStatsHeartbeatTest, HandsOverTheDevicesWhoseLastReportIsOldEnough) {
    // The run happens at kHeartbeatStart + 1800; each device was last reported `ago` seconds before.
    const double runAt = kHeartbeatStart + 1800;
    const struct {
        Device device;
        double ago;
        bool due;
    } cases[] = {
        {headsetWithBuds("BUD-59.9", {BudState::left}), 59.9, false},
        {headsetWithBuds("BUD-60", {BudState::right}), 60, true},
        {headsetWithBuds("CASED-60", {}), 60, false},
        {headsetWithBuds("CASED-1800", {}), 1800, true},
        // updatedAt 299.9 s ago counts as 299 s: active, due after 300 s.
        {computer("MAC-FRESH", runAt - 299.9), 300, true},
        // updatedAt 300 s ago: passive, due only after 1800 s.
        {computer("MAC-STALE", runAt - 300), 300, false},
        // The heartbeat's own threshold of 60 s is ignored: 120 s is still active.
        {computer("MAC-120", runAt - 120), 300, true},
        // A report stamped in the future (the clock was set back) counts as due.
        {headsetWithBuds("FUTURE", {BudState::left}), -500, true},
        {headsetWithBuds("INELIGIBLE", {BudState::left}), 1800, false},
    };
    for (const auto& c : cases) {
        now->store(runAt - c.ago);
        reportAll({c.device});
        provider->devices.push_back(c.device);
    }
    now->store(runAt);
    auto configuration = DeviceStatsHeartbeatConfiguration::defaultConfiguration();
    configuration.passiveDeviceUpdatedAtThreshold = 60s;
    auto heartbeat = makeHeartbeat(configuration);
    heartbeat->activate();
    WexTesting::LogLines log;
    EXPECT_EQ(heartbeat->runActivity(), Result::finished);
    auto submitted = submittedNow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device.id);
        EXPECT_EQ(std::count(submitted.begin(), submitted.end(), c.device.id), c.due ? 1 : 0);
    }
    EXPECT_EQ(occurrences(log, "Found 5 snapshots to submit: BUD-60 (Device1,1), CASED-1800 (Device1,1), "
                               "MAC-FRESH (Device1,1), MAC-120 (Device1,1) and FUTURE (Device1,1)"),
              1u);
}

TEST_F(DeviceStatsHeartbeatTest, DefersAfterTheSecondOfFiveDueDevices) {
    for (int index = 0; index < 5; ++index) provider->devices.push_back(headsetWithBuds("DEVICE-" + std::to_string(index), {}));
    auto heartbeat = makeHeartbeat();
    heartbeat->activate();
    // The first answer is asked before the snapshots, then one before each hand-over.
    deferAfter = 3;
    WexTesting::LogLines log;
    EXPECT_EQ(heartbeat->runActivity(), Result::deferred);
    EXPECT_EQ(submittedNow(), (std::vector<std::string>{"DEVICE-0", "DEVICE-1"}));
    EXPECT_EQ(occurrences(log, "Activity deferred"), 1u);
    EXPECT_EQ(occurrences(log, "Activity took "), 1u);
}

TEST_F(DeviceStatsHeartbeatTest, ActivatesOnceFiresOnItsClockAndIgnoresFiringsOnceInvalidated) {
    WexTesting::LogLines log;
    auto heartbeat = makeHeartbeat();
    heartbeat->invalidate();
    EXPECT_EQ(occurrences(log, "Invalidate"), 0u) << "nothing to invalidate";
    heartbeat->activate();
    heartbeat->activate();
    EXPECT_EQ(occurrences(log, "Activate"), 1u);

    // Every 60 s with 20 s of tolerance; an empty list runs and finishes.
    clock.advance(80s);
    EXPECT_EQ(results->waitFor(1, 10s), std::vector<Result>{Result::finished});
    EXPECT_EQ(occurrences(log, "Run activity"), 1u);
    EXPECT_EQ(occurrences(log, "Found "), 0u);

    heartbeat->invalidate();
    EXPECT_EQ(occurrences(log, "Invalidate"), 1u);
    EXPECT_EQ(heartbeat->runActivity(), Result::deferred);
    EXPECT_EQ(occurrences(log, "Ignoring scheduler event: not activated"), 1u);
    clock.advance(160s);
    EXPECT_EQ(results->waitFor(2, 200ms).size(), 1u) << "no firing after invalidate()";

    heartbeat->activate();
    clock.advance(80s);
    EXPECT_EQ(results->waitFor(2, 10s).size(), 2u) << "activated again, it fires again";
}

TEST(DeviceStatsHeartbeatTexts, ListsAndDurationsInPlainEnglish) {
    EXPECT_EQ(conjunctionList({}), "");
    EXPECT_EQ(conjunctionList({"A"}), "A");
    EXPECT_EQ(conjunctionList({"A", "B"}), "A and B");
    EXPECT_EQ(conjunctionList({"A", "B", "C"}), "A, B and C");
    const struct {
        std::chrono::nanoseconds duration;
        const char* text;
    } durations[] = {{1250ms, "1 sec, 250 ms"}, {2s, "2 sec"}, {40ms, "40 ms"}, {999us, "0 ms"}, {61s, "61 sec"}};
    for (const auto& d : durations) EXPECT_EQ(abbreviatedDuration(d.duration), d.text);
}

} // namespace
