#pragma once

// The statistics client of a process that watches devices. The device feed
// hands it every found, changed and lost snapshot of this computer's devices
// (another computer's are that computer's to record: the caller and the
// snapshot provider leave them out); it diffs each against the
// last snapshot it processed itself for that device, collects the battery
// observations and signal events in one pending batch and sends the batch to
// the statistics service ("ingest:") at the latest 10 seconds after the first
// append, at once at 200 entries, on a lost device and when the computer goes
// to sleep. It also asks the service questions, deletions and its endpoint.
//
// GUARANTEES
// - The feed operations check eligibility on the caller's thread and return;
//   everything else runs on the client's own serial queue "DeviceStatsClient"
//   (the 10-second flush is asyncAfter on that queue's clock). Queued work
//   and the flush hold the client weakly.
// - The connection is made on first use, in the background, never on the
//   caller's thread. A batch is kept until the service answers that it has
//   committed it (or refused it); batches go one at a time, in order. When
//   the service cannot be reached or ends before it answers, the batch is
//   sent again after retryDelay, doubling with every failure up to five
//   minutes, or at the next flush (the bus starts the service again), with
//   one log line per streak of failures. At most 100 batches wait; beyond
//   that the oldest is dropped, with a log line.
// - Questions and deletions wait at most the request time-out (60 s); it ends
//   as the connection's XPCError. On a transport failure deleteData completes
//   with false and getStatsServiceEndpoint with no endpoint.
// - The snapshot provider and the sleep callback run on the main queue.
//
//   auto client = DeviceStatsClient::create(provider, std::nullopt,
//                                           {.isDeviceEligibleForStats = eligible, .observeComputerSleepState = sleep});
//   feed.add(client);
//   auto summary = client->allTimeSummary(device.id);   // blocks; throws FetchError or XPCError

#include "stats/Client/DeviceStatsSnapshot.hpp"
#include "stats/Diff/DeviceSignalDiffEngine.hpp"
#include "stats/Query/BatteryHealthPoint.hpp"
#include "stats/Query/DeviceUsageSummary.hpp"
#include "stats/Query/SessionRecord.hpp"
#include "stats/Query/StatsRange.hpp"
#include "stats/Query/StatsTimeline.hpp"
#include "stats/Records/ObservationBatch.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"
#include "WexCore/Preferences/WexService.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCEndpoint.hpp"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::xpc {
class XPCClient;
}

namespace WexStats {

struct StatsQuery;
struct StatsResponse;

class DeviceStatsClient : public WexCore::WexService, public std::enable_shared_from_this<DeviceStatsClient> {
public:
    // The client's error; its text is its description.
    class FetchError : public WexBase::Error {
    public:
        explicit FetchError(std::string localizedDescription)
            : Error(localizedDescription), localizedDescription(std::move(localizedDescription)) {}
        std::string localizedDescription;
    };

    struct Options {
        // Default: the session bus.
        platform::xpc::TransportFactory transport{};
        // The clock of the client's queue (the 10-second flush). Default: the steady clock.
        platform::dispatch::Clock* clock = nullptr;
        // The wall clock of timestamps and submission dates.
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
        // Whether statistics may be collected for a device identifier (the
        // synced preferences' isDeviceEligibleForStats); required.
        std::function<bool(const std::string&)> isDeviceEligibleForStats{};
        // Registers for computer sleep (true) and wake (false), delivered on
        // the main queue (the system-state monitor's); required with a
        // snapshot provider.
        std::function<WexBase::Cancellable(std::function<void(const bool&)>)> observeComputerSleepState{};
        std::chrono::milliseconds requestTimeout{60000};
        // The first wait before a batch the service did not take is sent again.
        std::chrono::milliseconds retryDelay{10000};
    };

    // A client of the service by name, or of the server behind endpoint.
    // Throws std::invalid_argument when a required option is missing.
    static std::shared_ptr<DeviceStatsClient> create(std::shared_ptr<DeviceStatsSnapshotProvider> snapshotProvider,
                                                     std::optional<platform::xpc::XPCEndpoint> endpoint,
                                                     Options options);
    ~DeviceStatsClient() override;

    DeviceStatsClient(const DeviceStatsClient&) = delete;
    DeviceStatsClient& operator=(const DeviceStatsClient&) = delete;

    // ---- The device feed --------------------------------------------------
    WexCore::DeviceChanges subscribedToChanges() const override;
    void setSubscribedToChanges(const WexCore::DeviceChanges& changes);
    void deviceFound(const WexFoundation::Device& device) override;
    // As deviceFound(to): the client diffs against its own last snapshot.
    void deviceChanged(const WexFoundation::Device& from, const WexFoundation::Device& to,
                       const WexCore::DeviceChanges& changes) override;
    void deviceLost(const WexFoundation::Device& device) override;
    using WexCore::WexService::deviceFound;

    // ---- Questions (block; throw FetchError, XPCError, or the coding error) --
    StatsTimeline timeline(const std::string& deviceID, const StatsRange& range);
    DeviceUsageSummary summary(const std::string& deviceID, WexBase::Date start, WexBase::Date end);
    DeviceUsageSummary allTimeSummary(const std::string& deviceID);
    std::vector<SessionRecord> sessions(const std::string& deviceID, WexBase::Date start, WexBase::Date end);
    std::vector<BatteryHealthPoint> batteryHealth(const std::string& deviceID);
    // The round trip of every question: a failure answer becomes a FetchError.
    StatsResponse performQuery(const StatsQuery& query);

    // ---- Service maintenance ------------------------------------------------
    // completion runs once, on the connection's delivery queue.
    void deleteData(const std::string& deviceID, std::function<void(bool)> completion);
    void getStatsServiceEndpoint(std::function<void(std::optional<platform::xpc::XPCEndpoint>)> completion);

    // ---- For the heartbeat --------------------------------------------------
    const platform::dispatch::DispatchQueue& queue() const { return queue_; }
    // The eligible devices the provider lists (asked on the main queue), each
    // with its last submission date. Not on the main queue or the client's queue.
    std::vector<DeviceStatsSnapshot> heartbeatSnapshots();
    // Processes one report; on queue().
    void process(const WexFoundation::Device& device, bool heartbeat);

private:
    DeviceStatsClient(std::shared_ptr<DeviceStatsSnapshotProvider> snapshotProvider,
                      std::optional<platform::xpc::XPCEndpoint> endpoint, Options options);

    bool isEligible(const std::string& deviceID) const;
    void enqueue(const WexFoundation::Device& device, bool lost);
    void processLost(const WexFoundation::Device& device);
    void diff(const std::optional<WexFoundation::Device>& previous, const WexFoundation::Device& device,
              std::int64_t ts, bool heartbeat, std::vector<BatteryObservation>& battery,
              std::vector<SignalEvent>& events) const;
    void appendToPendingBatch(std::vector<BatteryObservation> battery, std::vector<SignalEvent> events,
                              const WexFoundation::Device& device);
    void appendSystemEvent(StatsSignal signal, std::int64_t value);
    void handleComputerSleepChange(bool isSleeping);
    void scheduleFlush();
    void flush();
    // Sends the oldest batch the service has not taken, unless one is on its way.
    void sendNextBatch();
    enum class DeliveryOutcome { stored, refused, failed };
    void batchDelivered(DeliveryOutcome outcome);
    void noteDelivery(bool delivered);

    std::atomic<std::int64_t> subscribedToChanges_;
    const platform::dispatch::DispatchQueue queue_;
    const WexFoundation::DiskLog logger_;
    const Options options_;
    std::unique_ptr<platform::xpc::XPCClient> connection_;
    const std::shared_ptr<DeviceStatsSnapshotProvider> snapshotProvider_;
    const DeviceSignalDiffEngine diffEngine_{};

    // On queue_ only.
    std::map<std::string, WexFoundation::Device> previousDevices_;
    std::map<std::string, WexBase::Date> lastSubmissionDates_;
    ObservationBatch pendingBatch_;
    std::map<std::string, std::int64_t> pendingDeviceIndices_;
    std::optional<platform::dispatch::WorkItem> flushTimer_;
    // Encoded batches the service has not answered yet, oldest first.
    std::deque<WexBase::Data> unacknowledgedBatches_;
    bool sendingBatch_ = false;
    int failedDeliveries_ = 0;
    std::optional<platform::dispatch::WorkItem> retryTimer_;
    // Whether the last delivery failed.
    std::atomic<bool> failingDelivery_{false};

    std::optional<WexBase::Cancellable> sleepObserver_;
};

} // namespace WexStats
