#pragma once

// The shared registry of known devices. Only the audio-device part exists so
// far: the remembered audio device descriptors (stored under the app-group
// key "audioDeviceDescriptors") and the ids awaiting reconciliation (under
// "pendingAudioDeviceDescriptorReconciliationIDs"). The shared instance can be
// replaced (by the persistent registry, or by a test).
//
//   auto result = DeviceDescriptionsStorageManager::shared()->addOrUpdateAudioDevices(current, true, false);
//   preferredUID = result.replacingCoreAudioUIDIfNeeded(preferredUID);

#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciliationResult.hpp"

#include "platform/defaults/Defaults.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

class DeviceDescriptionsStorageManager {
public:
    virtual ~DeviceDescriptionsStorageManager() = default;

    // The process's registry: what replaceShared() installed last, else (and
    // after replaceShared(nullptr)) one over the app-group suite, made on use.
    static std::shared_ptr<DeviceDescriptionsStorageManager> shared();
    static void replaceShared(std::shared_ptr<DeviceDescriptionsStorageManager> manager);

    // Reconciles the descriptors with the stored ones and the pending ids
    // (AudioDeviceDescriptorReconciler), stores what changed and logs one
    // line per updated, inserted and removed descriptor. Never fails; two
    // calls never reconcile the same stored set at once.
    virtual AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
        bool reconcileExistingDescriptors) = 0;
};

// Keeps the descriptors and pending ids in a defaults suite (the app group's
// by default) under "audioDeviceDescriptors" (a record from id to the
// descriptor's keyed form) and "pendingAudioDeviceDescriptorReconciliationIDs"
// (a sorted list of texts), until the persistent registry takes this over.
// A stored descriptor that no longer decodes is dropped with an error line.
// Reconciliations of one object never interleave. Logs to the DiskLog
// category "DeviceDescriptionsStorageManager" unless given another line sink.
class GroupDefaultsDeviceDescriptionsStorageManager : public DeviceDescriptionsStorageManager {
public:
    using LogLine = std::function<void(const std::string&)>;
    using Clock = std::function<Date()>;

    // suite: the app-group suite when null; kept alive by the caller.
    explicit GroupDefaultsDeviceDescriptionsStorageManager(platform::defaults::Defaults* suite = nullptr,
                                                           LogLine log = {}, Clock clock = Date::now);

    AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
        bool reconcileExistingDescriptors) override;

    std::map<std::string, AudioDeviceDescriptor> audioDeviceDescriptorsByID() const;
    // Sorted in ascending text order, as they are stored.
    std::vector<std::string> pendingAudioDeviceDescriptorReconciliationIDs() const;

private:
    platform::defaults::Defaults& suite_;
    LogLine log_;
    Clock clock_;
    std::mutex mutex_;
};

} // namespace WexFoundation
