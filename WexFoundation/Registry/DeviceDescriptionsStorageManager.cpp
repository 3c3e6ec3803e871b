#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciler.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

namespace WexFoundation {

namespace {

constexpr const char* kDescriptorsKey = "audioDeviceDescriptors";
constexpr const char* kPendingKey = "pendingAudioDeviceDescriptorReconciliationIDs";

const DiskLog& registryLog() {
    static const DiskLog log(BuildIdentity::identifier("WexFoundation"), "DeviceDescriptionsStorageManager");
    return log;
}

std::map<std::string, AudioDeviceDescriptor> readDescriptors(const platform::defaults::Defaults& suite) {
    std::map<std::string, AudioDeviceDescriptor> descriptors;
    const auto stored = suite.dictionaryForKey(kDescriptorsKey);
    if (!stored) return descriptors;
    for (const auto& entry : *stored) {
        try {
            descriptors.emplace(entry.key, Coding::fromValue<AudioDeviceDescriptor>(entry.value));
        } catch (const Error& error) {
            registryLog().errorLog("Dropping unreadable audio device descriptor " + entry.key + ": " +
                                   error.errorDescription());
        }
    }
    return descriptors;
}

std::set<std::string> readPending(const platform::defaults::Defaults& suite) {
    std::set<std::string> pending;
    if (const auto stored = suite.arrayForKey(kPendingKey)) {
        for (const auto& id : *stored) {
            if (const auto* text = id.stringValue()) pending.insert(*text);
        }
    }
    return pending;
}

} // namespace

WexBase::SharedInstance<DeviceDescriptionsStorageManager>& DeviceDescriptionsStorageManager::sharedInstance() {
    static auto* const instance = new WexBase::SharedInstance<DeviceDescriptionsStorageManager>(
        [] { return std::make_shared<GroupDefaultsDeviceDescriptionsStorageManager>(); });
    return *instance;
}

GroupDefaultsDeviceDescriptionsStorageManager::GroupDefaultsDeviceDescriptionsStorageManager(
    platform::defaults::Defaults* suite, LogLine log, Clock clock)
    : suite_(suite != nullptr ? *suite : wexloGroupDefaults()), log_(std::move(log)), clock_(std::move(clock)) {
    if (!log_) log_ = [](const std::string& line) { registryLog().log(line); };
}

AudioDeviceDescriptorReconciliationResult GroupDefaultsDeviceDescriptionsStorageManager::addOrUpdateAudioDevices(
    const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot, bool reconcileExistingDescriptors) {
    AudioDeviceDescriptorReconciliationResult result;
    {
        const std::lock_guard lock(mutex_);
        auto descriptorsByID = readDescriptors(suite_);
        auto pending = readPending(suite_);
        const auto pendingBefore = pending;
        result = AudioDeviceDescriptorReconciler::reconcile(descriptors, descriptorsByID, pending, isCompleteSnapshot,
                                                            reconcileExistingDescriptors, clock_());
        if (result.didChangeDescriptors()) {
            Value::Dictionary stored;
            for (const auto& [id, descriptor] : descriptorsByID) stored.set(id, Coding::toValue(descriptor));
            suite_.setValue(Value(std::move(stored)), kDescriptorsKey);
        }
        if (pending != pendingBefore) {
            // A std::set iterates in ascending order: the stored list is sorted.
            Value::Array ids(pending.begin(), pending.end());
            suite_.setValue(Value(std::move(ids)), kPendingKey);
        }
    }
    for (const auto& id : result.updatedDescriptorIDs) log_("Updated audio device " + id);
    for (const auto& id : result.insertedDescriptorIDs) log_("Registered new audio device: " + id);
    if (!result.removedDescriptorIDs.empty()) {
        log_("Reconciled " + std::to_string(result.removedDescriptorIDs.size()) + " stale audio device descriptor(s)");
    }
    return result;
}

std::map<std::string, AudioDeviceDescriptor>
GroupDefaultsDeviceDescriptionsStorageManager::audioDeviceDescriptorsByID() const {
    return readDescriptors(suite_);
}

std::vector<std::string> GroupDefaultsDeviceDescriptionsStorageManager::pendingAudioDeviceDescriptorReconciliationIDs()
    const {
    const auto pending = readPending(suite_);
    return {pending.begin(), pending.end()};
}

} // namespace WexFoundation
