#include "mobile-device-client/Refresh/MobileDeviceRefreshTaskCoordinator.hpp"

#include <algorithm>
#include <exception>

namespace WexIMDClient {

namespace {

// R covers N: R reads every companion, or N names some and R names them all.
bool covers(const CompanionRequest& running, const CompanionRequest& newcomer) {
    if (running.companionIdentifiers.empty()) return true;
    if (newcomer.companionIdentifiers.empty()) return false;
    return std::includes(running.companionIdentifiers.begin(), running.companionIdentifiers.end(),
                         newcomer.companionIdentifiers.begin(), newcomer.companionIdentifiers.end());
}

} // namespace

std::shared_ptr<MobileDeviceRefreshTaskCoordinator> MobileDeviceRefreshTaskCoordinator::make() {
    return std::shared_ptr<MobileDeviceRefreshTaskCoordinator>(new MobileDeviceRefreshTaskCoordinator());
}

void MobileDeviceRefreshTaskCoordinator::finish(const std::weak_ptr<MobileDeviceRefreshTaskCoordinator>& weak,
                                                const std::function<void(MobileDeviceRefreshTaskCoordinator&)>& step) {
    if (const auto self = weak.lock()) self->queue_.sync([&] { step(*self); });
}

MobileDeviceRefreshTaskCoordinator::DiscoveryTask MobileDeviceRefreshTaskCoordinator::discoveryTask(
    DiscoveryOperation operation) {
    return queue_.sync([&] {
        WEX_ASSERT_ON_QUEUE(queue_);
        ++discoveryRequests_;
        if (discoveryTaskState_ && !discoveryTaskState_->task.isCancelled()) return discoveryTaskState_->task;
        const WexBase::UUID id;
        auto task = DiscoveryTask::start(
            [weak = weak_from_this(), id, operation = std::move(operation)](std::stop_token stop) {
                std::exception_ptr failure;
                try {
                    operation(stop);
                } catch (...) {
                    failure = std::current_exception();
                }
                finish(weak, [&](auto& self) { self.discoveryTaskDidFinish(id); });
                if (failure) std::rethrow_exception(failure);
            });
        discoveryTaskState_ = DiscoveryTaskState{id, task};
        return task;
    });
}

MobileDeviceRefreshTaskCoordinator::BLETask MobileDeviceRefreshTaskCoordinator::bleTask(const std::string& deviceID,
                                                                                        BLEOperation operation) {
    return queue_.sync([&] {
        WEX_ASSERT_ON_QUEUE(queue_);
        if (const auto found = bleTaskStates_.find(deviceID);
            found != bleTaskStates_.end() && !found->second.task.isCancelled()) {
            return found->second.task;
        }
        const WexBase::UUID id;
        auto task = BLETask::start(
            [weak = weak_from_this(), deviceID, id, operation = std::move(operation)](std::stop_token stop) {
                std::optional<MobileDevice> device;
                std::exception_ptr failure;
                try {
                    device = operation(stop);
                } catch (...) {
                    failure = std::current_exception();
                }
                finish(weak, [&](auto& self) { self.bleTaskDidFinish(deviceID, id); });
                if (failure) std::rethrow_exception(failure);
                return std::move(*device);
            });
        bleTaskStates_.insert_or_assign(deviceID, BLETaskState{id, task});
        return task;
    });
}

MobileDeviceRefreshTaskCoordinator::CompanionTask MobileDeviceRefreshTaskCoordinator::companionTask(
    const CompanionRequest& request, bool queueIfRunning, CompanionOperation operation) {
    return queue_.sync([&] {
        WEX_ASSERT_ON_QUEUE(queue_);
        const auto found = companionTaskStates_.find(request.parent.id);
        if (found == companionTaskStates_.end() || found->second.task.isCancelled()) {
            return startCompanionTask(request, std::move(operation));
        }
        auto& state = found->second;
        const bool joins = !queueIfRunning && covers(state.request, request) &&
                           (!request.forceFullRead || state.request.forceFullRead);
        if (!joins) state.pendingRequest = state.pendingRequest ? state.pendingRequest->merged(request) : request;
        return state.task;
    });
}

void MobileDeviceRefreshTaskCoordinator::cancelAll() {
    queue_.sync([&] {
        WEX_ASSERT_ON_QUEUE(queue_);
        if (discoveryTaskState_) discoveryTaskState_->task.cancel();
        discoveryTaskState_.reset();
        for (const auto& [parentID, state] : companionTaskStates_) state.task.cancel();
        companionTaskStates_.clear();
        for (const auto& [deviceID, state] : bleTaskStates_) state.task.cancel();
        bleTaskStates_.clear();
    });
}

MobileDeviceRefreshTaskCoordinator::CompanionTask MobileDeviceRefreshTaskCoordinator::startCompanionTask(
    const CompanionRequest& request, CompanionOperation operation) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const WexBase::UUID id;
    auto task = CompanionTask::start([weak = weak_from_this(), request, id, operation](std::stop_token stop) {
        // Companion operations handle their own failures; one that throws
        // anyway ends its pass all the same.
        try {
            operation(request, stop);
        } catch (...) {
        }
        finish(weak, [&](auto& self) { self.companionTaskDidFinish(request.parent.id, id, operation); });
    });
    companionTaskStates_.insert_or_assign(request.parent.id, CompanionTaskState{id, request, task, std::nullopt});
    return task;
}

void MobileDeviceRefreshTaskCoordinator::discoveryTaskDidFinish(const WexBase::UUID& id) {
    WEX_ASSERT_ON_QUEUE(queue_);
    if (discoveryTaskState_ && discoveryTaskState_->id == id) discoveryTaskState_.reset();
}

void MobileDeviceRefreshTaskCoordinator::companionTaskDidFinish(const std::string& parentID, const WexBase::UUID& id,
                                                                CompanionOperation operation) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto found = companionTaskStates_.find(parentID);
    if (found == companionTaskStates_.end() || found->second.id != id) return;
    const auto pending = std::move(found->second.pendingRequest);
    companionTaskStates_.erase(found);
    if (pending) (void)startCompanionTask(*pending, std::move(operation));
}

void MobileDeviceRefreshTaskCoordinator::bleTaskDidFinish(const std::string& deviceID, const WexBase::UUID& id) {
    WEX_ASSERT_ON_QUEUE(queue_);
    if (const auto found = bleTaskStates_.find(deviceID); found != bleTaskStates_.end() && found->second.id == id) {
        bleTaskStates_.erase(found);
    }
}

MobileDeviceRefreshTaskCoordinator::Snapshot MobileDeviceRefreshTaskCoordinator::snapshotForTesting() const {
    return queue_.sync([&] {
        Snapshot snapshot;
        snapshot.hasDiscoveryTask = discoveryTaskState_.has_value();
        snapshot.discoveryRequests = discoveryRequests_;
        for (const auto& [parentID, state] : companionTaskStates_) {
            snapshot.companionRequests.emplace(parentID, state.request);
            if (state.pendingRequest) snapshot.pendingCompanionRequests.emplace(parentID, *state.pendingRequest);
        }
        for (const auto& [deviceID, state] : bleTaskStates_) snapshot.bleDeviceIDs.push_back(deviceID);
        return snapshot;
    });
}

} // namespace WexIMDClient
