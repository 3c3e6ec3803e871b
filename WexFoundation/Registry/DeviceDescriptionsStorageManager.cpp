#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "WexFoundation/Core/BuildIdentity.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciler.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexFoundation {

namespace {

std::mutex sharedMutex;

std::shared_ptr<DeviceDescriptionsStorageManager>& sharedInstance() {
    static std::shared_ptr<DeviceDescriptionsStorageManager> instance =
        std::make_shared<InMemoryDeviceDescriptionsStorageManager>();
    return instance;
}

} // namespace

std::shared_ptr<DeviceDescriptionsStorageManager> DeviceDescriptionsStorageManager::shared() {
    const std::lock_guard lock(sharedMutex);
    return sharedInstance();
}

void DeviceDescriptionsStorageManager::replaceShared(std::shared_ptr<DeviceDescriptionsStorageManager> manager) {
    const std::lock_guard lock(sharedMutex);
    sharedInstance() = std::move(manager);
}

InMemoryDeviceDescriptionsStorageManager::InMemoryDeviceDescriptionsStorageManager(LogLine log, Clock clock)
    : log_(std::move(log)), clock_(std::move(clock)) {
    if (!log_) {
        log_ = [](const std::string& line) {
            static const DiskLog diskLog(BuildIdentity::identifier("WexFoundation"), "DeviceDescriptionsStorageManager");
            diskLog.log(line);
        };
    }
}

AudioDeviceDescriptorReconciliationResult InMemoryDeviceDescriptionsStorageManager::addOrUpdateAudioDevices(
    const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot, bool reconcileExistingDescriptors) {
    AudioDeviceDescriptorReconciliationResult result;
    {
        const std::lock_guard lock(mutex_);
        auto descriptorsByID = descriptorsByID_;
        std::set<std::string> pending(pendingIDs_.begin(), pendingIDs_.end());
        const auto pendingBefore = pending;
        result = AudioDeviceDescriptorReconciler::reconcile(descriptors, descriptorsByID, pending, isCompleteSnapshot,
                                                            reconcileExistingDescriptors, clock_());
        if (result.didChangeDescriptors()) descriptorsByID_ = std::move(descriptorsByID);
        // A std::set iterates in ascending order: the stored list is sorted.
        if (pending != pendingBefore) pendingIDs_.assign(pending.begin(), pending.end());
    }
    for (const auto& id : result.updatedDescriptorIDs) log_("Updated audio device " + id);
    for (const auto& id : result.insertedDescriptorIDs) log_("Registered new audio device: " + id);
    if (!result.removedDescriptorIDs.empty()) {
        log_("Reconciled " + std::to_string(result.removedDescriptorIDs.size()) + " stale audio device descriptor(s)");
    }
    return result;
}

std::map<std::string, AudioDeviceDescriptor> InMemoryDeviceDescriptionsStorageManager::audioDeviceDescriptorsByID()
    const {
    const std::lock_guard lock(mutex_);
    return descriptorsByID_;
}

std::vector<std::string> InMemoryDeviceDescriptionsStorageManager::pendingAudioDeviceDescriptorReconciliationIDs()
    const {
    const std::lock_guard lock(mutex_);
    return pendingIDs_;
}

} // namespace WexFoundation
