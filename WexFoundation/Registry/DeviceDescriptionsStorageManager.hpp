#pragma once

// The shared registry of known devices. Two parts exist so far: the
// remembered audio device descriptors (stored under the app-group key
// "audioDeviceDescriptors") and the ids awaiting reconciliation (under
// "pendingAudioDeviceDescriptorReconciliationIDs"); and the lookups of stored
// device descriptions that the device model makes (custom names, records by
// id or address, known charging cases), which answer as a registry that knows
// no device until the persistent registry overrides them. The shared instance
// can be replaced (by the persistent registry, or by a test).
//
//   auto result = DeviceDescriptionsStorageManager::shared()->addOrUpdateAudioDevices(current, true, false);
//   preferredUID = result.replacingCoreAudioUIDIfNeeded(preferredUID);
//   auto name = DeviceDescriptionsStorageManager::shared()->customName(device.id, device.address);

#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciliationResult.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorage.hpp"

#include "platform/defaults/Defaults.hpp"
#include "WexBase/SharedInstance.hpp"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

class DeviceDescriptionsStorageManager : public DeviceDescriptionsStorage {
public:

    // The process's registry: what replaceShared() installed last, else (and
    // after replaceShared(nullptr)) one over the app-group suite, made on use.
    // Tests override it with sharedInstance().overrideForTesting().
    static std::shared_ptr<DeviceDescriptionsStorageManager> shared() { return sharedInstance().get(); }
    static void replaceShared(std::shared_ptr<DeviceDescriptionsStorageManager> manager) {
        sharedInstance().replace(std::move(manager));
    }
    static WexBase::SharedInstance<DeviceDescriptionsStorageManager>& sharedInstance();

    // Reconciles the descriptors with the stored ones and the pending ids
    // (AudioDeviceDescriptorReconciler), stores what changed and logs one
    // line per updated, inserted and removed descriptor. Never fails; two
    // calls never reconcile the same stored set at once.
    virtual AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
        bool reconcileExistingDescriptors) = 0;

    // The user-given name stored for the id or, when the stored record is
    // found by id or address, for one of its alternate ids; none when there
    // is none. Never fails; may be called from any thread.
    virtual std::optional<std::string> customName(const std::string& id, const std::optional<Data>& address) const {
        (void)id, (void)address;
        return std::nullopt;
    }
    // The stored description with that id or, failing that, those address
    // bytes; none when the registry has no such record. Never fails; may be
    // called from any thread.
    virtual std::optional<DeviceDescription> fetch(const std::string& id, const std::optional<Data>& addressData) const {
        (void)id, (void)addressData;
        return std::nullopt;
    }
    std::map<UUID, UUID> deviceIDByKnownChargingCaseID() const override { return {}; }

    // The custom per-part symbols the user chose for the device, or none:
    // none at once for an absent id; else looked up under the id, then under
    // the ids of the stored description the id resolves to. May be called
    // from any thread.
    virtual std::optional<DeviceCustomSFSymbolConfiguration> customSFSymbolConfiguration(
        const std::optional<std::string>& id) const {
        (void)id;
        return std::nullopt;
    }
    // Stores the configuration under the id of the description that the id
    // and address resolve to (else under the id itself); none removes it.
    // Nothing happens when the stored configuration already equals it.
    virtual void setCustomSFSymbolConfiguration(const std::optional<DeviceCustomSFSymbolConfiguration>& configuration,
                                                const std::string& id, const std::optional<Data>& address) {
        (void)configuration, (void)id, (void)address;
    }

    // When the stored description found by id or address is on the
    // ignored-device list, takes it off (with the given address) and returns
    // true; otherwise changes nothing and returns false. Never fails.
    virtual bool unignoreDeviceIfNeeded(const std::string& id, const std::optional<Data>& address) {
        (void)id, (void)address;
        return false;
    }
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
