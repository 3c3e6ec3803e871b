#pragma once

// Hands the statistics client, at fixed intervals, every eligible device
// whose last report is old enough, so that steady periods still leave
// samples: one minute for a headset with a bud in an ear, five minutes for
// another device updated within five minutes, thirty minutes otherwise.
//
// GUARANTEES
// - activate(), invalidate() and the steps of a run execute one at a time on
//   the heartbeat's serial queue; a run leaves that queue while it asks the
//   client for its snapshots, so activate() and invalidate() may run then (an
//   invalidate() does not stop a run already past its check).
// - A run that fires while not activated logs "Ignoring scheduler event: not
//   activated" and gives deferred. The scheduler's should-defer answer is
//   asked before the snapshots are fetched and before every hand-over.
// - Hand-overs are queued on the client's queue, holding the client weakly;
//   the run never waits for them. The scheduler block holds the heartbeat weakly.
//
//   auto heartbeat = DeviceStatsHeartbeat::create(client, DeviceStatsHeartbeatConfiguration::defaultConfiguration());
//   heartbeat->activate();

#include "stats/Heartbeat/DeviceStatsHeartbeatConfiguration.hpp"

#include "WexBase/Date.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/BackgroundActivityScheduler.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexStats {

class DeviceStatsClient;
struct DeviceStatsSnapshot;

class DeviceStatsHeartbeat : public std::enable_shared_from_this<DeviceStatsHeartbeat> {
public:
    using Result = platform::dispatch::BackgroundActivityScheduler::Result;

    struct Options {
        // The activity's clock and should-defer policy.
        platform::dispatch::BackgroundActivityScheduler::Options scheduler{};
        // The wall clock that last submission dates are compared with.
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
        // The monotonic clock a run's duration is measured on. Default: the steady clock.
        platform::dispatch::Clock* monotonicClock = nullptr;
    };

    static std::shared_ptr<DeviceStatsHeartbeat> create(std::shared_ptr<DeviceStatsClient> client,
                                                        DeviceStatsHeartbeatConfiguration configuration,
                                                        Options options);
    static std::shared_ptr<DeviceStatsHeartbeat> create(std::shared_ptr<DeviceStatsClient> client,
                                                        DeviceStatsHeartbeatConfiguration configuration);
    // Releases the scheduler without invalidating it first.
    ~DeviceStatsHeartbeat();

    // Starts the repeating activity; does nothing while activated.
    void activate();
    // Stops it; does nothing (and logs nothing) while not activated.
    void invalidate();
    // One firing: the run's result. Blocks; not on the main queue or the client's queue.
    Result runActivity();

private:
    DeviceStatsHeartbeat(std::shared_ptr<DeviceStatsClient> client, DeviceStatsHeartbeatConfiguration configuration,
                         Options options);

    bool shouldSubmit(const DeviceStatsSnapshot& snapshot) const;
    Result finishRun(platform::dispatch::Clock::TimePoint start, bool deferred);

    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<DeviceStatsClient> client_;
    const DeviceStatsHeartbeatConfiguration configuration_;
    const Options options_;
    platform::dispatch::Clock& monotonicClock_;
    const platform::dispatch::DispatchQueue executor_;
    const platform::dispatch::DispatchQueue firings_;

    // On executor_ only.
    bool activated_ = false;
    std::unique_ptr<platform::dispatch::BackgroundActivityScheduler> activity_;
};

// "A", "A and B", "A, B and C".
std::string conjunctionList(const std::vector<std::string>& items);
// Seconds and milliseconds with abbreviated units, zero units left out:
// "1 sec, 250 ms", "2 sec", "40 ms"; "0 ms" for nothing.
std::string abbreviatedDuration(std::chrono::nanoseconds duration);

} // namespace WexStats
