#pragma once

// The device registry of the process, kept in the settings store: every
// device the user has had (DeviceDescription records) with what hangs off a
// device (custom names, the address index, ignored, pinned and favourite
// devices, audio device descriptors, charging-case links), in twelve keys.
// The eight keys that describe devices go to the iCloud store and the
// app-group suite, so every process and the user's other Macs share them;
// the four audio and charging-case keys to the app-group suite only.
//
// CHANGE CYCLE: every change of the device list, the custom names or the
// address index, local or arriving from another process or Mac, runs the
// cycle on the changing thread before the assignment returns: reconcile
// standalone charging-case records, empty the four lookup caches, then tell
// the device observers (observeDevices, observe) once. A change of the
// ignored or pinned identifiers only tells the device observers.
//
// THREADS: every operation may be called from any thread. Lookups read
// immutable snapshots of the stored values and never wait for a writer's
// file I/O. The registry's own read-modify-write operations and the change
// cycle run one at a time under the registry's write lock (re-entrant on its
// thread); every change of a stored value is the settings store's locked
// modify of the value as stored now (SettingsKeyBacked::modify), so no
// change of another thread or process is lost; device observers run after that
// lock is let go, on the changing thread. Observers of a value's own tracker
// (the xProperty() accessors) run inside that value's lock: they must not
// change the registry (observe through observeDevices instead).
//
// STORED FORMS: "d" is one binary property list of the records' keyed form,
// read record by record: a record this build cannot read is logged and kept
// as stored, and written back with the list; a stored "d" that is no list at
// all is copied once to the app-group key "d.unreadable" before the first
// write replaces it. "audioDeviceDescriptors" is read as a plain dictionary
// (older builds) or as the binary property list that is written, with the
// same keeping of unreadable entries.
//
//   auto registry = PersistentDeviceDescriptionsStorageManager::make(store, groupDefaults, knowledge);
//   auto token = registry->observeDevices([](const std::vector<DeviceDescription>& all) { ... });
//   registry->claim(description, hostID);

#include "WexFoundation/Knowledge/DeviceCustomSFSymbolConfiguration.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Registry/RegistryLookupCache.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace WexFoundation {

class PersistentDeviceDescriptionsStorageManager final
    : public DeviceDescriptionsStorageManager,
      public std::enable_shared_from_this<PersistentDeviceDescriptionsStorageManager> {
public:
    using DeviceList = LenientRecordList<DeviceDescription>;
    using AudioDescriptors = LenientRecordMap<AudioDeviceDescriptor>;
    using AddressIndex = std::map<Data, std::set<std::string>>;
    using NameMap = std::map<std::string, std::string>;
    using ChargingCaseMap = std::map<UUID, UUID>;
    using SymbolConfigurations = std::map<std::string, DeviceCustomSFSymbolConfiguration>;
    template <class T>
    using Property = std::shared_ptr<SettingsKeyBacked<T>>;
    using Clock = std::function<Date()>;
    // Told of every record addOrUpdate() adds (the telemetry's device-added
    // signal); called on the adding thread after the registry's lock is let go.
    struct Options {
        // Dates audio descriptor updates (Date::now).
        Clock clock{};
        // Hears of every device addOrUpdate() adds (the first
        // setDeviceAddedSignal()); nobody is told when empty.
        DeviceAddedSignal signalDeviceAdded{};
    };

    // Over the settings store of the twelve keys, the app-group defaults
    // suite where the one-time reset is remembered (kept alive by the
    // caller) and the knowledge that tells standalone charging cases from
    // headsets (store and knowledge non-null). Registers the twelve keys in
    // table order, performs the one-time charging-case reset when no
    // registry has yet, and runs the change cycle once.
    static std::shared_ptr<PersistentDeviceDescriptionsStorageManager> make(
        std::shared_ptr<CompositeKeyValueStore> store, platform::defaults::Defaults& groupDefaults,
        std::shared_ptr<DeviceKnowledgeManager> knowledge, Options options);
    static std::shared_ptr<PersistentDeviceDescriptionsStorageManager> make(
        std::shared_ptr<CompositeKeyValueStore> store, platform::defaults::Defaults& groupDefaults,
        std::shared_ptr<DeviceKnowledgeManager> knowledge) {
        return make(std::move(store), groupDefaults, std::move(knowledge), Options{});
    }

    ~PersistentDeviceDescriptionsStorageManager() override;
    PersistentDeviceDescriptionsStorageManager(const PersistentDeviceDescriptionsStorageManager&) = delete;
    PersistentDeviceDescriptionsStorageManager& operator=(const PersistentDeviceDescriptionsStorageManager&) = delete;

    // Category "DeviceDescriptionsStorage" of the foundation's subsystem.
    const DiskLog& logger() const { return logger_; }

    // ---- The stored values; a setter stores a different value and runs what
    // its change starts, an equal one changes nothing ------------------------

    NameMap customDeviceNames() const;
    void setCustomDeviceNames(NameMap names) WEX_EXCLUDES(writeLock_);
    std::vector<DeviceDescription> devices() const override;
    // Keeps the stored entries this build cannot read.
    void setDevices(std::vector<DeviceDescription> devices) WEX_EXCLUDES(writeLock_);
    AddressIndex deviceIdentifiersByAddress() const;
    void setDeviceIdentifiersByAddress(AddressIndex index) WEX_EXCLUDES(writeLock_);
    std::vector<std::string> ignoredDeviceIdentifiers() const override;
    void setIgnoredDeviceIdentifiers(std::vector<std::string> identifiers) override WEX_EXCLUDES(writeLock_);
    std::vector<std::string> pinnedDeviceIdentifiers() const;
    void setPinnedDeviceIdentifiers(std::vector<std::string> identifiers) WEX_EXCLUDES(writeLock_);
    // Key "fd" (SettingsKey::favoriteDevice).
    std::optional<std::string> favoriteDeviceIdentifier() const;
    void setFavoriteDeviceIdentifier(std::optional<std::string> identifier) WEX_EXCLUDES(writeLock_);
    std::optional<Data> favoriteDeviceAddress() const;
    void setFavoriteDeviceAddress(std::optional<Data> address) WEX_EXCLUDES(writeLock_);
    // Key "audioDeviceDescriptors"; changed by addOrUpdateAudioDevices().
    std::map<std::string, AudioDeviceDescriptor> audioDeviceDescriptorsByID() const;
    ChargingCaseMap knownChargingCaseIDByDeviceID() const override;
    ChargingCaseMap deviceIDByKnownChargingCaseID() const override;
    void registerChargingCase(const UUID& caseID, const UUID& deviceID) override WEX_EXCLUDES(writeLock_);
    // Inside WexFoundation only: the charging-case links' own operations set these.
    void setKnownChargingCaseIDByDeviceID(ChargingCaseMap map) WEX_EXCLUDES(writeLock_);
    void setDeviceIDByKnownChargingCaseID(ChargingCaseMap map) WEX_EXCLUDES(writeLock_);

    // The values' trackers: observe, observeChanges and projectedValue(), for
    // changes made here or by another process.
    const Property<NameMap>& customDeviceNamesProperty() const { return customDeviceNames_; }
    const Property<DeviceList>& devicesProperty() const { return devices_; }
    const Property<AddressIndex>& deviceIdentifiersByAddressProperty() const { return deviceIdentifiersByAddress_; }
    const Property<std::vector<std::string>>& ignoredDeviceIdentifiersProperty() const { return ignored_; }
    const Property<std::vector<std::string>>& pinnedDeviceIdentifiersProperty() const { return pinned_; }
    const Property<std::optional<std::string>>& favoriteDeviceIdentifierProperty() const { return favoriteID_; }
    const Property<std::optional<Data>>& favoriteDeviceAddressProperty() const { return favoriteAddress_; }
    const Property<AudioDescriptors>& audioDeviceDescriptorsByIDProperty() const { return audioDescriptors_; }
    const Property<ChargingCaseMap>& knownChargingCaseIDByDeviceIDProperty() const { return knownCaseByDevice_; }
    const Property<ChargingCaseMap>& deviceIDByKnownChargingCaseIDProperty() const { return deviceByKnownCase_; }

    // ---- Change cycle and observation -------------------------------------

    // Runs the change cycle once; nothing while a reconciliation runs.
    void configure() WEX_EXCLUDES(writeLock_);

    // Device observations; each ends when its token is cancelled or
    // destroyed (after the registry's end, that does nothing).
    // Called with the whole list after every change cycle and every change
    // of the ignored or pinned identifiers; not at registration.
    Cancellable observeDevices(std::function<void(const std::vector<DeviceDescription>&)> callback);
    // Called at the same moments with the current record of the device (the
    // first with its id, else its address, else an identifier in common);
    // not called when no record matches.
    Cancellable observe(DeviceDescription description, std::function<void(const DeviceDescription&)> callback);

    // ---- Lookups (from the caches first) -----------------------------------

    std::set<std::string> deviceIdentifiers(const Data& address) const override;
    // From the name cache, else under the id, else under an alternate id of
    // the record the id and address resolve to; an absence is not cached.
    std::optional<std::string> customName(const std::string& id, const std::optional<Data>& address) const override;
    std::optional<DeviceDescription> fetch(const std::string& id,
                                           const std::optional<Data>& addressData) const override;
    std::optional<DeviceDescription> fetch(const Data& address) const override;
    // From the icon cache, else under the identifiers of the record the id
    // resolves to (filling the cache under the record's id), else under the
    // id itself.
    std::optional<DeviceCustomSFSymbolConfiguration> customSFSymbolConfiguration(
        const std::optional<std::string>& id) const override;
    // Nothing when the configuration stored under the id as passed equals
    // it; else stored (none removes it) under the id of the record that the
    // id and address resolve to, else under the id; the icon cache follows.
    void setCustomSFSymbolConfiguration(const std::optional<DeviceCustomSFSymbolConfiguration>& configuration,
                                        const std::string& id, const std::optional<Data>& address) override;

    // ---- Single-record writes ----------------------------------------------

    // Appends the record, even when its id is stored already (lookups keep
    // answering with the earlier one).
    void add(DeviceDescription description) WEX_EXCLUDES(writeLock_);
    // Refreshes the record at the position from a sighting, keeping its id;
    // stores and logs only when a compared field changed. Returns the record
    // as stored afterwards; none (and nothing written) for a position
    // outside the list.
    std::optional<DeviceDescription> updateIfNeeded(std::size_t position, const Device& device) WEX_EXCLUDES(writeLock_);
    // Records that the host took the device over: sets the first record with
    // that id's claiming host and draws a new change tag (0 to 1024, from the
    // system random source); nothing when that host holds it already. Logs
    // an error for an id no record carries.
    void claim(const DeviceDescription& description, const std::string& hostID) WEX_EXCLUDES(writeLock_);
    // Takes over the device's own new name for the record found by id, else
    // by address; nothing when none or the name is the same.
    void updateOriginalDeviceNameIfNeeded(const std::string& id, const WCBluetoothAddress& address,
                                          const std::string& newName) WEX_EXCLUDES(writeLock_);

    // ---- Membership and marks (the seam's comments say what each does) ------

    // A new record is reported to the device-added signal given to make().
    DeviceDescription addOrUpdate(const Device& device) override WEX_EXCLUDES(writeLock_);
    void removeDevice(const std::string& id, bool clearIgnoredFlag) override WEX_EXCLUDES(writeLock_);
    void removeData(const DeviceDescription& description) override WEX_EXCLUDES(writeLock_);
    void removeAllDevices() override WEX_EXCLUDES(writeLock_);
    void removeCustomName(const DeviceDescription& description) override WEX_EXCLUDES(writeLock_);
    void setDevicePinned(bool pinned, const std::string& id, const std::optional<Data>& address) override WEX_EXCLUDES(writeLock_);
    bool isPinnedDevice(const std::string& id, const std::optional<Data>& address) const override;
    using DeviceDescriptionsStorageManager::isPinnedDevice;
    std::vector<DeviceDescription> pinnedDevices() const override;
    std::optional<DeviceDescription> favoriteDevice() const override;
    void setFavoriteDevice(const std::optional<DeviceDescription>& description) override WEX_EXCLUDES(writeLock_);
    void clearFavoriteDevice(const std::string& id, const std::optional<Data>& address) override WEX_EXCLUDES(writeLock_);
    bool isFavorite(const std::string& id, const std::optional<Data>& address) const override;
    void setDeviceIgnored(bool ignored, const std::string& id, const std::optional<Data>& address,
                          bool assertIfNotFound) override WEX_EXCLUDES(writeLock_);
    bool isIgnoredDevice(const std::string& id, const std::optional<Data>& address) const override;
    using DeviceDescriptionsStorageManager::isIgnoredDevice;
    std::vector<DeviceDescription> ignoredDevices(const std::optional<DeviceKind>& kind) const override;
    // The record found by id or address, when it or one of its alternate
    // ids is ignored, is un-ignored (with the address given here); true
    // then, false (and nothing changed) otherwise.
    bool unignoreDeviceIfNeeded(const std::string& id, const std::optional<Data>& address) override WEX_EXCLUDES(writeLock_);
    void resetIgnoredDeviceIdentifiers() override WEX_EXCLUDES(writeLock_);

protected:
    // The snapshot's own lists, uncopied.
    std::shared_ptr<const std::vector<DeviceDescription>> recordsForLookup() const override;
    std::shared_ptr<const std::map<std::string, std::string>> customNamesForLookup() const override;
    void removeCustomNames(const std::set<std::string>& identifiers) override WEX_EXCLUDES(writeLock_);
    void removeIgnoredDeviceIdentifiers(const std::set<std::string>& identifiers) override WEX_EXCLUDES(writeLock_);

public:

    // ---- Custom names ----------------------------------------------------------

    void setCustomName(const std::string& name, const DeviceDescription& description) override WEX_EXCLUDES(writeLock_);

    // ---- Audio devices and charging cases ---------------------------------------

    AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot,
        bool reconcileExistingDescriptors) override;
    void addOrUpdateAudioDevice(const AudioDeviceDescriptor& descriptor) override WEX_EXCLUDES(writeLock_);
    void removeAudioDevice(const AudioDeviceDescriptor& descriptor) override WEX_EXCLUDES(writeLock_);
    std::optional<AudioDeviceDescriptor> audioDeviceDescriptor(const std::string& coreAudioUID,
                                                               AudioDeviceDescriptor::Scope scope) const override;
    // The pending ids, in stored order (the bulk update stores them sorted).
    std::vector<std::string> pendingAudioDeviceDescriptorReconciliationIDs() const;

    // ---- Tests ---------------------------------------------------------------

    // How many entries each cache holds: names, by id, by address, symbols.
    std::vector<std::size_t> cacheSizesForTesting() const;

private:
    class WEX_SCOPED_CAPABILITY WriteScope;
    struct Snapshot;

    PersistentDeviceDescriptionsStorageManager(std::shared_ptr<CompositeKeyValueStore> store,
                                               std::shared_ptr<DeviceKnowledgeManager> knowledge, Options options);
    // Adds or removes each identifier in the ignored or pinned list.
    void markIdentifiers(const Property<std::vector<std::string>>& list, const std::set<std::string>& identifiers,
                         bool marked);
    // The id is listed, or an alternate id of the record found by id or address is.
    bool isMarked(const std::vector<std::string>& list, const std::string& id, const std::optional<Data>& address) const;
    // The position of the record the id matches in the snapshot's list.
    std::optional<std::size_t> positionMatching(const Snapshot& snapshot, const std::string& id) const;
    void start(platform::defaults::Defaults& groupDefaults);
    void performRegisteredChargingCaseResetIfNeeded(platform::defaults::Defaults& groupDefaults) WEX_EXCLUDES(writeLock_);
    // The writes that other writes are made of, under the write lock.
    std::optional<DeviceDescription> updateIfNeededLocked(std::size_t position, const Device& device)
        WEX_REQUIRES(writeLock_);
    void removeCustomNameLocked(const DeviceDescription& description) WEX_REQUIRES(writeLock_);
    void setDevicePinnedLocked(bool pinned, const std::string& id, const std::optional<Data>& address)
        WEX_REQUIRES(writeLock_);
    void setFavoriteDeviceLocked(const std::optional<DeviceDescription>& description) WEX_REQUIRES(writeLock_);
    void setDeviceIgnoredLocked(bool ignored, const std::string& id, const std::optional<Data>& address,
                                bool assertIfNotFound) WEX_REQUIRES(writeLock_);
    // A stored value changed (runCycle: one whose change runs the change
    // cycle; else only the device notification is due): worked under the
    // write lock, as part of the write that changed it when there is one.
    void afterStoredChange(bool runCycle);
    void afterStoredChangeLocked(bool runCycle) WEX_REQUIRES(writeLock_);
    void runChangeCycle() WEX_EXCLUDES(writeLock_);
    void runChangeCycleLocked() WEX_REQUIRES(writeLock_);
    void reconcileStandaloneSmartChargingCaseDescriptions() WEX_REQUIRES(writeLock_);
    void clearCaches();
    void requestDeviceNotification() WEX_REQUIRES(writeLock_);
    void deliverDeviceNotification();
    void copyAsideUnreadableDevices(platform::defaults::Defaults& groupDefaults);
    std::shared_ptr<const Snapshot> snapshot() const;
    void updateSnapshot(const std::function<void(Snapshot&)>& change);
    // Changes the device list as stored now (the store's locked modify),
    // under the write lock.
    void modifyDevices(const std::function<void(std::vector<DeviceDescription>&)>& change) WEX_REQUIRES(writeLock_);
    // Where the record with this id is in a list read afresh: at the position
    // it had in the snapshot, else its first occurrence.
    static std::optional<std::size_t> storedPosition(const std::vector<DeviceDescription>& records,
                                                     std::size_t position, const std::string& id);

    const std::shared_ptr<CompositeKeyValueStore> store_;
    const Clock clock_;
    const std::shared_ptr<DeviceKnowledgeManager> knowledge_;
    const DiskLog logger_;
    platform::defaults::Defaults* groupDefaults_ = nullptr;

    Property<NameMap> customDeviceNames_;
    Property<DeviceList> devices_;
    Property<AddressIndex> deviceIdentifiersByAddress_;
    Property<std::vector<std::string>> ignored_;
    Property<std::vector<std::string>> pinned_;
    Property<std::optional<std::string>> favoriteID_;
    Property<std::optional<Data>> favoriteAddress_;
    Property<SymbolConfigurations> symbolConfigurations_;
    Property<AudioDescriptors> audioDescriptors_;
    Property<std::vector<std::string>> pendingAudioIDs_;
    Property<ChargingCaseMap> knownCaseByDevice_;
    Property<ChargingCaseMap> deviceByKnownCase_;
    // The registry's own observations of the properties above, set by start().
    std::vector<Cancellable> propertyObservations_;

    // The registry's write lock: its read-modify-write operations and the
    // change cycle. Taken once per write: a write made of other writes calls
    // their ...Locked forms, and a write begun by an observer on the thread
    // that holds it (writer_) joins the write under way (see WriteScope).
    WexBase::UnfairLock writeLock_;
    std::atomic<std::thread::id> writer_{};
    bool isReconcilingStandaloneSmartChargingCaseDescriptions_ WEX_GUARDED_BY(writeLock_) = false;
    bool deviceNotificationPending_ WEX_GUARDED_BY(writeLock_) = false;

    // What lookups read: replaced whole, inside the value's own lock.
    mutable WexBase::UnfairLock snapshotLock_;
    std::shared_ptr<const Snapshot> snapshot_ WEX_GUARDED_BY(snapshotLock_);

    mutable WexBase::UnfairLock observationLock_;
    std::map<UUID, std::function<void(const std::vector<DeviceDescription>&)>> deviceObservations_
        WEX_GUARDED_BY(observationLock_);

    // Moves on whenever the caches are emptied (see RegistryLookupCache).
    mutable std::atomic<std::uint64_t> cacheGeneration_{0};
    // By id and address.
    RegistryLookupCache<std::pair<std::string, std::optional<Data>>, std::string> customNameCache_;
    RegistryLookupCache<std::string, DeviceDescription> descriptionsByIDCache_;
    RegistryLookupCache<Data, DeviceDescription> descriptionsByAddressCache_;
    RegistryLookupCache<std::string, DeviceCustomSFSymbolConfiguration> customSFSymbolConfigurationByDeviceIDCache_;
};

} // namespace WexFoundation
