#pragma once

// Keeps the mobile devices controller from running one refresh twice at once:
// at most one discovery task, one companion task per parent iPhone (with at
// most one request queued behind it) and one LE task per device.
//
// GUARANTEES
// - Every operation runs on the coordinator's one serial queue, never waits
//   for a task, and so is atomic with respect to the others. Callers may be
//   on any thread except that queue.
// - A request that finds a running, uncancelled task of its kind and key gets
//   that task and its operation is not run; otherwise a new task runs it on
//   the shared task pool (WexFoundation::Task), under a fresh id.
// - A task handle is shared: any number of holders may wait for it and all
//   see the same outcome. Dropping a handle cancels nothing; cancel() only
//   sets the task's flag (its stop_token), which the operation checks.
// - When its operation ends, a task enters the coordinator (held weakly)
//   and removes its entry only if the entry still carries its id; only then
//   does a queued companion request start. This happens before waiters
//   resume, so a request made after a wait starts a new task.
// - cancelAll() cancels every task and empties every table; queued
//   companion requests are dropped.
//
//   auto coordinator = MobileDeviceRefreshTaskCoordinator::make();
//   coordinator->discoveryTask([](std::stop_token stop) { pass(stop); }).value();   // throws the pass's error

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Refresh/CompanionRequest.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexBase/UUID.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexIMDClient {

class MobileDeviceRefreshTaskCoordinator : public std::enable_shared_from_this<MobileDeviceRefreshTaskCoordinator> {
public:
    using CompanionRequest = WexIMDClient::CompanionRequest;
    using CompanionTrigger = WexIMDClient::CompanionTrigger;

    using DiscoveryOperation = std::function<void(std::stop_token)>;
    using CompanionOperation = std::function<void(const CompanionRequest&, std::stop_token)>;
    using BLEOperation = std::function<MobileDevice(std::stop_token)>;

    using DiscoveryTask = WexFoundation::Task<void>;
    using CompanionTask = WexFoundation::Task<void>;
    using BLETask = WexFoundation::Task<MobileDevice>;

    struct DiscoveryTaskState {
        WexBase::UUID id;
        DiscoveryTask task;
    };
    struct CompanionTaskState {
        WexBase::UUID id;
        CompanionRequest request;
        CompanionTask task;
        std::optional<CompanionRequest> pendingRequest;
    };
    struct BLETaskState {
        WexBase::UUID id;
        BLETask task;
    };

    static std::shared_ptr<MobileDeviceRefreshTaskCoordinator> make();

    // The running discovery task, else a new one running operation.
    DiscoveryTask discoveryTask(DiscoveryOperation operation);
    // The companion task of the request's parent: the running one (which
    // serves the request when it covers it and queueIfRunning is false, else
    // queues the request, merged into any queued one), or a new one.
    CompanionTask companionTask(const CompanionRequest& request, bool queueIfRunning, CompanionOperation operation);
    // The running LE task of the device, else a new one running operation.
    BLETask bleTask(const std::string& deviceID, BLEOperation operation);
    void cancelAll();

    // What the tables hold now: requests by parent, queued requests, LE keys.
    struct Snapshot {
        bool hasDiscoveryTask = false;
        // Every discoveryTask() call so far, joined or not.
        std::size_t discoveryRequests = 0;
        std::map<std::string, CompanionRequest> companionRequests;
        std::map<std::string, CompanionRequest> pendingCompanionRequests;
        std::vector<std::string> bleDeviceIDs;
    };
    Snapshot snapshotForTesting() const;

private:
    MobileDeviceRefreshTaskCoordinator() = default;

    CompanionTask startCompanionTask(const CompanionRequest& request, CompanionOperation operation);
    void discoveryTaskDidFinish(const WexBase::UUID& id);
    void companionTaskDidFinish(const std::string& parentID, const WexBase::UUID& id, CompanionOperation operation);
    void bleTaskDidFinish(const std::string& deviceID, const WexBase::UUID& id);

    // Runs an end step on the queue when the coordinator still exists.
    static void finish(const std::weak_ptr<MobileDeviceRefreshTaskCoordinator>& weak,
                       const std::function<void(MobileDeviceRefreshTaskCoordinator&)>& step);

    platform::dispatch::DispatchQueue queue_{"MobileDeviceRefreshTaskCoordinator"};
    // Touched only on queue_.
    std::optional<DiscoveryTaskState> discoveryTaskState_;
    std::map<std::string, CompanionTaskState> companionTaskStates_;
    std::map<std::string, BLETaskState> bleTaskStates_;
    std::size_t discoveryRequests_ = 0; // for snapshotForTesting()
};

} // namespace WexIMDClient
