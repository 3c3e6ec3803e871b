#pragma once

// The shared registry of known devices, as every process asks it. This is
// the seam: the process's registry is the persistent one
// (PersistentDeviceDescriptionsStorageManager, kept in the settings store),
// and tests install a fake (tests/FakeDeviceDescriptionsStorageManager.hpp).
//
// A registry keeps the stored records (devices()), the address index
// (deviceIdentifiers(address)), the charging-case links and the custom names;
// the defaults here answer as a registry that knows no device. The lookups
// below are built on those and scan the records in stored order, the first
// match winning; a registry may answer fetch() from caches.
//
//   auto registry = DeviceDescriptionsStorageManager::makeProcessRegistry(store, knowledge);
//   auto stored = registry->fetch(device.id, device.address);
//   auto name = registry->customName(device.id, device.address);
//   auto result = registry->addOrUpdateAudioDevices(current, true, false);

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptor.hpp"
#include "WexFoundation/Device/AudioDeviceDescriptorReconciliationResult.hpp"
#include "WexFoundation/Device/HostDeviceIdentity.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"
#include "WexFoundation/Registry/CustomDeviceNameTooLongError.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsIndex.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorage.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

class CompositeKeyValueStore;
class DeviceKnowledgeManager;

class DeviceDescriptionsStorageManager : public DeviceDescriptionsStorage,
                                         public BatteryAlertsMigrationTargetResolver {
public:
    // The persistent registry over the store and the knowledge (both
    // non-null) and the app group's defaults suite: what a program's runtime
    // builds, owns and installs.
    static std::shared_ptr<DeviceDescriptionsStorageManager> makeProcessRegistry(
        std::shared_ptr<CompositeKeyValueStore> store, std::shared_ptr<DeviceKnowledgeManager> knowledge);

    // Who this registry tells of each device it adds (its device-added
    // signal): the telemetry above this layer, set by whoever builds both (a
    // program's runtime); nobody before that. Looked up when a record is
    // added, after the registry's lock is let go.
    using DeviceAddedSignal = std::function<void(const DeviceDescription& description)>;
    void setDeviceAddedSignal(DeviceAddedSignal signal);

    // What the owner of the per-device preferences (the synced preferences,
    // above this layer) forgets when permanentlyDeleteIgnoredDevices()
    // deletes a device. Whoever builds both sets it (setDeviceDataOwner,
    // held weakly); with none set, or once it ended, only the registry's own
    // data goes.
    class DeviceDataOwner {
    public:
        virtual ~DeviceDataOwner() = default;
        // Forgets the device in every store the owner keeps, the registry's
        // stored description included.
        virtual void permanentlyDelete(const DeviceDescription& description) = 0;
        // Forgets the identifier's connection count and last-seen date.
        virtual void removeAffinityData(const std::string& identifier) = 0;
        // Removes every battery-alert configuration that matches the target.
        virtual void deleteBatteryAlertConfigurations(const ModernBatteryAlertConfiguration::Target& target) = 0;
    };
    void setDeviceDataOwner(std::weak_ptr<DeviceDataOwner> owner);

    // Folding standalone charging-case records into their headsets
    // (StandaloneSmartChargingCaseReconciliation.hpp).
    struct StandaloneSmartChargingCaseDescriptionMigration;
    struct StandaloneSmartChargingCaseReconciliationState;

    // ---- What a registry keeps (an empty registry unless overridden) --------

    std::vector<DeviceDescription> devices() const override { return {}; }
    // The identifiers the address index holds for the address bytes.
    virtual std::set<std::string> deviceIdentifiers(const Data& address) const {
        (void)address;
        return {};
    }
    std::map<UUID, UUID> knownChargingCaseIDByDeviceID() const override { return {}; }
    std::map<UUID, UUID> deviceIDByKnownChargingCaseID() const override { return {}; }
    // The user-given name stored for the id or, when the stored record is
    // found by id or address, for one of its alternate ids; none when there
    // is none. Never fails; may be called from any thread.
    virtual std::optional<std::string> customName(const std::string& id, const std::optional<Data>& address) const;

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

    // ---- Membership and marks (a registry that knows no device stores
    // nothing and answers false, empty or none) ------------------------------

    // Adds a paired device that no stored record answers to by id or
    // address, or refreshes the record that does, and records the device's
    // id under its address. A standalone charging case, an unpaired device
    // and a new ignored device are not stored; each gives a fresh record made
    // from the device. Returns the stored, refreshed or fresh record.
    virtual DeviceDescription addOrUpdate(const Device& device);
    // Removes the record the id matches; with the flag, first takes the
    // device off the ignored list. Names, pins, the favourite and the
    // address index stay.
    virtual void removeDevice(const std::string& id, bool clearIgnoredFlag) { (void)id, (void)clearIgnoredFlag; }
    // Forgets the device: its custom names, pins and favourite mark, then
    // the stored record equal to it (an error line when there is none).
    virtual void removeData(const DeviceDescription& description) { (void)description; }
    // Empties the records, custom names, ignored and pinned lists.
    virtual void removeAllDevices() {}
    // Removes the custom name under every identifier of the record.
    virtual void removeCustomName(const DeviceDescription& description) { (void)description; }
    // Pins or unpins every identifier of the record found by id or address
    // (an error line when there is none).
    virtual void setDevicePinned(bool pinned, const std::string& id, const std::optional<Data>& address) {
        (void)pinned, (void)id, (void)address;
    }
    // The id is pinned, or an alternate id of the record found by id or address is.
    virtual bool isPinnedDevice(const std::string& id, const std::optional<Data>& address) const {
        (void)id, (void)address;
        return false;
    }
    bool isPinnedDevice(const DeviceDescription& description) const {
        return isPinnedDevice(description.id, description.address);
    }
    bool isPinnedDevice(const Device& device) const;
    // The pinned records, in stored order.
    virtual std::vector<DeviceDescription> pinnedDevices() const { return {}; }
    // The favourite record: found by the stored favourite address, else by
    // the stored favourite id; none (with a log line) otherwise.
    virtual std::optional<DeviceDescription> favoriteDevice() const { return std::nullopt; }
    // Stores the record's id and address as the favourite; none clears both.
    virtual void setFavoriteDevice(const std::optional<DeviceDescription>& description) { (void)description; }
    // Clears the favourite while it names the device (by isFavorite's rule);
    // a favourite that names another device, also one stored meanwhile by
    // another process, stays.
    virtual void clearFavoriteDevice(const std::string& id, const std::optional<Data>& address) {
        if (isFavorite(id, address)) setFavoriteDevice(std::nullopt);
    }
    // The address is the favourite's, or the id is, or the record found by
    // the id has the favourite id among its alternate ids.
    virtual bool isFavorite(const std::string& id, const std::optional<Data>& address) const {
        (void)id, (void)address;
        return false;
    }
    // Ignores or un-ignores every identifier of the record found by id or
    // address; the record stays stored. An unknown device changes nothing
    // (an error line only when assertIfNotFound).
    virtual void setDeviceIgnored(bool ignored, const std::string& id, const std::optional<Data>& address,
                                  bool assertIfNotFound) {
        (void)ignored, (void)id, (void)address, (void)assertIfNotFound;
    }
    // The id is ignored, or an alternate id of the record found by id or address is.
    virtual bool isIgnoredDevice(const std::string& id, const std::optional<Data>& address) const {
        (void)id, (void)address;
        return false;
    }
    bool isIgnoredDevice(const DeviceDescription& description) const {
        return isIgnoredDevice(description.id, description.address);
    }
    bool isIgnoredDevice(const Device& device) const;
    // The ignored records of that kind (any kind for none), in stored order.
    virtual std::vector<DeviceDescription> ignoredDevices(const std::optional<DeviceKind>& kind) const {
        (void)kind;
        return {};
    }
    // The identifiers on the ignored list, in stored order.
    virtual std::vector<std::string> ignoredDeviceIdentifiers() const { return {}; }
    // Replaces the ignored list with the given one.
    virtual void setIgnoredDeviceIdentifiers(std::vector<std::string> identifiers) { (void)identifiers; }
    // Empties the ignored list; unignoreAllDevices() is the same.
    virtual void resetIgnoredDeviceIdentifiers() {}
    void unignoreAllDevices() { resetIgnoredDeviceIdentifiers(); }
    // The number of distinct identifiers on the ignored list (whatever data
    // they have): what the confirmation before permanentlyDeleteIgnoredDevices() shows.
    std::int64_t countOfIgnoredDevicesWithDataToRemove() const;
    // Deletes every ignored device and what is kept about it: a device with
    // a description through the owner's permanentlyDelete(); then, for each
    // of its identifiers (just the listed one when there is no description,
    // with a warning), its custom name, connection count, last-seen date,
    // custom icon and the battery-alert configurations that share an
    // identifier. Then takes the identifiers it handled off the ignored list
    // (one added meanwhile by another process stays). Logged in
    // "DeviceDescriptionsStorage".
    virtual void permanentlyDeleteIgnoredDevices();

    // ---- Custom names ----------------------------------------------------------

    // The most characters (grapheme clusters) a custom name may have.
    static constexpr std::size_t customDeviceNameCharacterLimit = 36;
    // The name has at most customDeviceNameCharacterLimit characters.
    static bool isCustomDeviceNameWithinCharacterLimit(std::string_view name);
    // Stores the name under every identifier of the record. Throws
    // CustomDeviceNameTooLongError, storing nothing, for a name over the limit.
    virtual void setCustomName(const std::string& name, const DeviceDescription& description) {
        (void)name, (void)description;
    }

    // ---- Audio devices -----------------------------------------------------------

    // Stores the descriptor, or refreshes the stored one with its id (kept
    // dates; an error line when the stored one carries another id). No
    // reconciliation; the pending ids stay.
    virtual void addOrUpdateAudioDevice(const AudioDeviceDescriptor& descriptor) { (void)descriptor; }
    // Removes the descriptor stored under its id, and the id from the
    // pending ones; an error line when none is stored.
    virtual void removeAudioDevice(const AudioDeviceDescriptor& descriptor) { (void)descriptor; }
    // The stored descriptor with that Core Audio UID and scope, the first
    // in id order.
    virtual std::optional<AudioDeviceDescriptor> audioDeviceDescriptor(const std::string& coreAudioUID,
                                                                       AudioDeviceDescriptor::Scope scope) const {
        (void)coreAudioUID, (void)scope;
        return std::nullopt;
    }

    // Reconciles the descriptors with the stored ones and the pending ids
    // (AudioDeviceDescriptorReconciler), stores what changed and logs one
    // line per updated, inserted and removed descriptor. Never fails; two
    // calls never reconcile the same stored set at once.
    virtual AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
        bool reconcileExistingDescriptors) = 0;

    // ---- Lookups; none logs or fails, and each may run on any thread --------

    // The first record whose id is the identifier, whose alternate ids hold
    // it, or whose claiming host it is; else, with address bytes, the first
    // record with that address.
    std::optional<DeviceDescription> fetch(const std::string& id,
                                           const std::optional<Data>& addressData) const override;
    // The first record with exactly these address bytes.
    virtual std::optional<DeviceDescription> fetch(const Data& address) const;
    // The position of the record fetch() matches by identifier.
    std::optional<std::size_t> indexForDeviceDescription(const std::string& id) const;
    // The first record whose stored address low bytes are these; no cache.
    std::optional<DeviceDescription> fetchWithAddressLSB(const Data& addressLSB) const;
    // fetch() with the device's id and address bytes.
    std::optional<DeviceDescription> existingDeviceDescription(const Device& device) const;
    // The record of a Mac: one that knows the identity's id among its own or
    // alternate ids, else the best of 2 points for the name, 2 for the model
    // and 1 for the colour, the earlier record on a tie; none below 1 point.
    std::optional<DeviceDescription> description(const HostDeviceIdentity& identity) const;
    // The battery-alert target of fetch(id, none).
    std::optional<ModernBatteryAlertConfiguration::Target> target(const std::string& id) const override;
    // fetch(address) with the target's address, else fetch(id, none) with
    // its smallest identifier (the same one every time).
    std::optional<DeviceDescription> deviceDescription(
        const ModernBatteryAlertConfiguration::Target& target) const override;
    // The records and names as they are now, indexed for a run of lookups:
    // the same answers as fetch(), target(), deviceDescription() and
    // displayName() while nothing changes, without a scan per lookup.
    std::shared_ptr<const DeviceDescriptionsIndex> makeLookupIndex() const;
    // makeLookupIndex().
    std::shared_ptr<const BatteryAlertsMigrationTargetResolver> indexedForRun() const override;

    // The identifiers the registry knows the record by besides its own: its
    // claiming host and every identifier recorded for its address.
    std::set<std::string> alternateIDs(const DeviceDescription& description) const;
    // The record's own identifiers with its alternate ids.
    std::set<std::string> allIdentifiers(const DeviceDescription& description) const;

    // The custom name for the device (by id and address), else its own name
    // (Device::defaultDisplayName(), the stored name of a record).
    std::string displayName(const Device& device) const;
    std::string displayName(const DeviceDescription& description) const;

protected:
    // Tells the device-added signal, if one is set; call it outside the registry's lock.
    void signalDeviceAdded(const DeviceDescription& description) const;

    // The steps of permanentlyDeleteIgnoredDevices() that a registry keeping
    // names and marks overrides: removes the custom names stored under
    // exactly these identifiers; takes the identifiers off the ignored list.
    virtual void removeCustomNames(const std::set<std::string>& identifiers) { (void)identifiers; }
    virtual void removeIgnoredDeviceIdentifiers(const std::set<std::string>& identifiers) { (void)identifiers; }

    // The records the lookups above scan: by default a copy of devices(); a
    // registry that holds its records in memory hands them out uncopied, so
    // that a lookup does not copy every record.
    virtual std::shared_ptr<const std::vector<DeviceDescription>> recordsForLookup() const {
        return std::make_shared<const std::vector<DeviceDescription>>(devices());
    }
    // The custom names by identifier that customName() reads: none by default.
    virtual std::shared_ptr<const std::map<std::string, std::string>> customNamesForLookup() const {
        return std::make_shared<const std::map<std::string, std::string>>();
    }

    // The identifier match over the list: the first record whose id is the
    // identifier, whose address the index records it for (isRecorded), or
    // whose claiming host it is. An empty identifier names no device: it
    // matches nothing (a record stored without an id would otherwise win).
    template <class IsRecorded>
    static std::optional<std::size_t> indexMatching(const std::vector<DeviceDescription>& list, const std::string& id,
                                                    IsRecorded&& isRecorded) {
        if (id.empty()) return std::nullopt;
        for (std::size_t index = 0; index < list.size(); ++index) {
            const auto& record = list[index];
            if (record.id == id) return index;
            if (record.address && isRecorded(*record.address, id)) return index;
            if (record.cloudHostDeviceID == id) return index;
        }
        return std::nullopt;
    }
    std::optional<std::size_t> indexMatching(const std::vector<DeviceDescription>& list, const std::string& id) const;
    // The first record with exactly these address bytes.
    static std::optional<std::size_t> indexWithAddress(const std::vector<DeviceDescription>& list, const Data& address);

private:
    mutable WexBase::UnfairLock hooksLock_;
    DeviceAddedSignal deviceAdded_ WEX_GUARDED_BY(hooksLock_);
    std::weak_ptr<DeviceDataOwner> deviceDataOwner_ WEX_GUARDED_BY(hooksLock_);
};

} // namespace WexFoundation
