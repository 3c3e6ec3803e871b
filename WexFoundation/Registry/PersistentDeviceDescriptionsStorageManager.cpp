/*
 * Keeps a persistent registry of device descriptions in twelve settings-backed values and answers
 * lookups, writes and observers from it. Reads of the devices, custom names, address index and
 * ignored or pinned marks come from an immutable snapshot, refreshed as each value changes; the
 * other values are read from their property. A changed device list, name map or address index runs
 * a cycle that reconciles standalone charging case records, clears the caches and requests a
 * device notification, while changed marks only request the notification. Lookups fill caches
 * guarded by a generation counter, which clearing them advances. Instances come from make(),
 * because start() hands out weak references and needs a shared owner to exist first.
 */
#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Registry/PersistentRegistryInternals.hpp"

#include "WexFoundation/Device/AudioDeviceDescriptorReconciler.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/Registry/DeviceDescriptionChanges.hpp"
#include "WexFoundation/Registry/StandaloneSmartChargingCaseReconciliation.hpp"

#include "platform/defaults/Defaults.hpp"
#include "WexBase/BuildIdentity.hpp"

#include <algorithm>
#include <random>
#include <utility>

namespace WexFoundation {

namespace {

// Marks in the group defaults that the one-time reset has run. Under another key name the flag
// would read as unset, and the next start would empty both charging case maps again.
constexpr const char* kChargingCaseResetKey = "performedRegisteredChargingCaseReset";
// Receives the raw stored value of a device list that could not be read as a list, so that the
// first write over it loses nothing.
constexpr const char* kUnreadableDevicesKey = "d.unreadable";

std::vector<SettingsScope> registryCloudScopes() { return {SettingsScope::cloud(), SettingsScope::appGroup()}; }
// Audio descriptors, their pending ids and both charging case maps use the app group alone; the
// other eight values also list the cloud scope.
std::vector<SettingsScope> registryGroupScopes() { return {SettingsScope::appGroup()}; }

} // namespace

// Builds in two steps: the constructor only stores its collaborators, and start() creates the
// properties and observers. The registry is returned only after its first change cycle has run.
std::shared_ptr<PersistentDeviceDescriptionsStorageManager> PersistentDeviceDescriptionsStorageManager::make(
    std::shared_ptr<CompositeKeyValueStore> store, platform::defaults::Defaults& groupDefaults,
    std::shared_ptr<DeviceKnowledgeManager> knowledge, Options options) {
    std::shared_ptr<PersistentDeviceDescriptionsStorageManager> registry(
        new PersistentDeviceDescriptionsStorageManager(std::move(store), std::move(knowledge), std::move(options)));
    // Has to follow the creation of the shared_ptr: start() calls weak_from_this(), which yields
    // an empty pointer as long as no shared_ptr owns the object, and every observer would then do
    // nothing.
    registry->start(groupDefaults);
    return registry;
}

// An unset clock falls back to Date::now. The snapshot starts as a default one, so snapshot() has
// an object to return from the beginning, but the settings properties do not exist until start()
// has made them.
PersistentDeviceDescriptionsStorageManager::PersistentDeviceDescriptionsStorageManager(
    std::shared_ptr<CompositeKeyValueStore> store, std::shared_ptr<DeviceKnowledgeManager> knowledge, Options options)
    : store_(std::move(store)),
      clock_(options.clock ? std::move(options.clock) : Clock(Date::now)),
      knowledge_(std::move(knowledge)),
      logger_(BuildIdentity::identifier("WexFoundation"), "DeviceDescriptionsStorage"),
      snapshot_(std::make_shared<Snapshot>()) {
    setDeviceAddedSignal(std::move(options.signalDeviceAdded));
}

PersistentDeviceDescriptionsStorageManager::~PersistentDeviceDescriptionsStorageManager() = default;

// The order matters: create the properties, fill the snapshot from them, attach the observers,
// then save an unreadable list, reset the charging case links if that is still due, and run the
// first cycle. The later steps read both the properties and the snapshot.
void PersistentDeviceDescriptionsStorageManager::start(platform::defaults::Defaults& groupDefaults) {
    // Only a pointer is kept, and the devices observer uses it on later changes, so the defaults
    // object must outlive this registry.
    groupDefaults_ = &groupDefaults;
    // The twelve keys, registered in table order.
    customDeviceNames_ = SettingsKeyBacked<NameMap>::make({}, SettingsKey::customDeviceNames, registryCloudScopes(), store_);
    devices_ = SettingsKeyBacked<DeviceList>::make({}, SettingsKey::devices, registryCloudScopes(), store_);
    deviceIdentifiersByAddress_ =
        SettingsKeyBacked<AddressIndex>::make({}, SettingsKey::deviceIdentifiersByAddress, registryCloudScopes(), store_);
    ignored_ = SettingsKeyBacked<std::vector<std::string>>::make({}, SettingsKey::ignoredDeviceIdentifiers,
                                                                registryCloudScopes(), store_);
    pinned_ = SettingsKeyBacked<std::vector<std::string>>::make({}, SettingsKey::pinnedDeviceIdentifiers,
                                                               registryCloudScopes(), store_);
    favoriteID_ = SettingsKeyBacked<std::optional<std::string>>::make(std::nullopt, SettingsKey::favoriteDevice,
                                                                     registryCloudScopes(), store_);
    favoriteAddress_ = SettingsKeyBacked<std::optional<Data>>::make(std::nullopt, SettingsKey::favoriteDeviceAddress,
                                                                   registryCloudScopes(), store_);
    symbolConfigurations_ = SettingsKeyBacked<SymbolConfigurations>::make(
        {}, SettingsKey::customSFSymbolConfigurationByDeviceID, registryCloudScopes(), store_);
    audioDescriptors_ =
        SettingsKeyBacked<AudioDescriptors>::make({}, SettingsKey::audioDeviceDescriptors, registryGroupScopes(), store_);
    pendingAudioIDs_ = SettingsKeyBacked<std::vector<std::string>>::make(
        {}, SettingsKey::pendingAudioDeviceDescriptorReconciliationIDs, registryGroupScopes(), store_);
    knownCaseByDevice_ = SettingsKeyBacked<ChargingCaseMap>::make({}, SettingsKey::knownChargingCaseIDByDeviceID,
                                                                 registryGroupScopes(), store_);
    deviceByKnownCase_ = SettingsKeyBacked<ChargingCaseMap>::make({}, SettingsKey::deviceIDByKnownChargingCaseID,
                                                                 registryGroupScopes(), store_);

    // Snapshots follow each value inside its lock, so no lookup sees a value
    // that its property does not hold.
    const std::weak_ptr<PersistentDeviceDescriptionsStorageManager> weak = weak_from_this();
    // The records are copied before updateSnapshot takes the snapshot lock, which keeps the locked
    // part short. The weak capture matters because the registry itself stores the observation
    // tokens; a strong one would let it keep itself alive.
    const auto followDevices = [weak](const DeviceList& list) {
        if (const auto self = weak.lock()) {
            auto records = std::make_shared<const std::vector<DeviceDescription>>(list.records);
            const bool unreadable = list.unreadableStoredValue.has_value();
            self->updateSnapshot([&](Snapshot& snapshot) {
                snapshot.devices = std::move(records);
                snapshot.devicesUnreadable = unreadable;
            });
        }
    };
    const auto followIndex = [weak](const AddressIndex& index) {
        if (const auto self = weak.lock()) {
            auto copy = std::make_shared<const AddressIndex>(index);
            self->updateSnapshot([&](Snapshot& snapshot) { snapshot.addressIndex = std::move(copy); });
        }
    };
    const auto followNames = [weak](const NameMap& names) {
        if (const auto self = weak.lock()) {
            auto copy = std::make_shared<const NameMap>(names);
            self->updateSnapshot([&](Snapshot& snapshot) { snapshot.customNames = std::move(copy); });
        }
    };
    // Makes one follower for either list of marks; the flag picks the snapshot field, so
    // followMarks(true) writes pinned and followMarks(false) writes ignored.
    const auto followMarks = [weak](bool pinned) {
        return [weak, pinned](const std::vector<std::string>& identifiers) {
            if (const auto self = weak.lock()) {
                auto copy = std::make_shared<const std::vector<std::string>>(identifiers);
                self->updateSnapshot([&](Snapshot& snapshot) { (pinned ? snapshot.pinned : snapshot.ignored) = std::move(copy); });
            }
        };
    };
    // Fills the snapshot with the values loaded at creation. The copy-aside and the first cycle
    // further down read the snapshot, so this has to come before them.
    followDevices(devices_->wrappedValue());
    followIndex(deviceIdentifiersByAddress_->wrappedValue());
    followNames(customDeviceNames_->wrappedValue());
    followMarks(false)(ignored_->wrappedValue());
    followMarks(true)(pinned_->wrappedValue());
    auto& tokens = propertyObservations_;
    devices_->observe({}, followDevices).store(tokens);
    deviceIdentifiersByAddress_->observe({}, followIndex).store(tokens);
    customDeviceNames_->observe({}, followNames).store(tokens);
    ignored_->observe({}, followMarks(false)).store(tokens);
    pinned_->observe({}, followMarks(true)).store(tokens);

    // The five change observers, run once the changed value lets go of its lock.
    const auto cycle = [weak] {
        // Runs the full cycle for custom names and the address index, since both feed the
        // reconciliation and a cached answer may rest on the old index.
        if (const auto self = weak.lock()) self->afterStoredChange(true);
    };
    devices_
        ->observeAfterChange([weak] {
            const auto self = weak.lock();
            if (!self) return;
            // A changed device list may itself be unreadable, so its raw value is saved before the
            // cycle, which can write to the same property.
            if (self->groupDefaults_ != nullptr) self->copyAsideUnreadableDevices(*self->groupDefaults_);
            self->afterStoredChange(true);
        })
        .store(tokens);
    customDeviceNames_->observeAfterChange(cycle).store(tokens);
    deviceIdentifiersByAddress_->observeAfterChange(cycle).store(tokens);
    const auto notify = [weak] {
        // Ignored and pinned marks play no part in how fetch() finds a record, so its cached
        // answers stay valid and a notification is enough.
        if (const auto self = weak.lock()) self->afterStoredChange(false);
    };
    ignored_->observeAfterChange(notify).store(tokens);
    pinned_->observeAfterChange(notify).store(tokens);

    // Saved first, because the cycle two lines down is the first step here that may write the
    // device list.
    copyAsideUnreadableDevices(groupDefaults);
    performRegisteredChargingCaseResetIfNeeded(groupDefaults);
    runChangeCycle();
}

// Empties both directions of the charging case links once per group defaults. A missing flag
// counts as not yet done.
void PersistentDeviceDescriptionsStorageManager::performRegisteredChargingCaseResetIfNeeded(
    platform::defaults::Defaults& groupDefaults) {
    if (groupDefaults.boolForKey(kChargingCaseResetKey).value_or(false)) return;
    logger_.log("🐚 Performing one-time registered charging case reset");
    setKnownChargingCaseIDByDeviceID({});
    setDeviceIDByKnownChargingCaseID({});
    // Written last: if the process ends between the two clears and this line, the next start
    // simply repeats the reset.
    groupDefaults.setValue(Value(true), kChargingCaseResetKey);
}

// Does nothing while the list is readable. Called at start and again after each change of the
// device list, because either can bring in a value that is no list.
void PersistentDeviceDescriptionsStorageManager::copyAsideUnreadableDevices(platform::defaults::Defaults& groupDefaults) {
    if (!snapshot()->devicesUnreadable) return;
    const auto stored = devices_->wrappedValue().unreadableStoredValue;
    // The first test covers a list that became readable after the snapshot was read. The second
    // skips a value already saved, so repeated calls neither log nor write again; a different
    // unreadable value replaces the earlier copy.
    if (!stored || groupDefaults.value(kUnreadableDevicesKey) == *stored) return;
    logger_.errorLog(std::string("The stored device list is no list; its value is kept under \"") +
                     kUnreadableDevicesKey + "\" before it is replaced");
    groupDefaults.setValue(*stored, kUnreadableDevicesKey);
}

// MARK: - Values

std::shared_ptr<const PersistentDeviceDescriptionsStorageManager::Snapshot>
PersistentDeviceDescriptionsStorageManager::snapshot() const {
    // The lock covers only the copy of the pointer. The caller then reads without a lock, since a
    // published snapshot is not changed but replaced, and the pointer keeps the old one alive.
    WexBase::UnfairLockGuard guard(snapshotLock_);
    return snapshot_;
}

// Copies the current snapshot, changes the copy and publishes it. All three steps happen under the
// lock, so two updates of different fields cannot undo each other. The change function must not
// call snapshot() or updateSnapshot(), which take the same lock; it should only assign values
// prepared beforehand.
void PersistentDeviceDescriptionsStorageManager::updateSnapshot(const std::function<void(Snapshot&)>& change) {
    WexBase::UnfairLockGuard guard(snapshotLock_);
    auto copy = std::make_shared<Snapshot>(*snapshot_);
    change(*copy);
    snapshot_ = std::move(copy);
}

// Returns a copy, so the caller's map does not follow later changes.
PersistentDeviceDescriptionsStorageManager::NameMap PersistentDeviceDescriptionsStorageManager::customDeviceNames() const {
    return *snapshot()->customNames;
}

// Replaces the whole map: an entry that is missing from the new names is gone. The observers
// attached in start() bring the snapshot up to date and run the change cycle.
void PersistentDeviceDescriptionsStorageManager::setCustomDeviceNames(NameMap names) {
    WriteScope scope(*this);
    customDeviceNames_->setWrappedValue(std::move(names));
}

std::vector<DeviceDescription> PersistentDeviceDescriptionsStorageManager::devices() const {
    return *snapshot()->devices;
}

// Goes through modifyDevices() rather than assigning the property, so that the mark of an
// unreadable stored value is cleared as well.
void PersistentDeviceDescriptionsStorageManager::setDevices(std::vector<DeviceDescription> devices) {
    WriteScope scope(*this);
    modifyDevices([&](std::vector<DeviceDescription>& records) { records = std::move(devices); });
}

// Treats the position as a hint and the id as the truth. With hint 2 for id "A" and a list that
// has shrunk to [A, B], the hint is out of range and the search returns 0. Among records with the
// same id, the hinted one wins if it matches, otherwise the first. Returns nullopt when the id is
// gone.
std::optional<std::size_t> PersistentDeviceDescriptionsStorageManager::storedPosition(
    const std::vector<DeviceDescription>& records, std::size_t position, const std::string& id) {
    if (position < records.size() && records[position].id == id) return position;
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const DeviceDescription& record) { return record.id == id; });
    if (found == records.end()) return std::nullopt;
    return static_cast<std::size_t>(found - records.begin());
}

// Applies the change to the list as the property holds it at that moment, not to a snapshot.
// Positions taken from a snapshot may therefore be off and must be checked with storedPosition()
// inside the change function.
void PersistentDeviceDescriptionsStorageManager::modifyDevices(
    const std::function<void(std::vector<DeviceDescription>&)>& change) {
    devices_->modify([&](DeviceList& list) {
        change(list.records);
        // The first write replaces a stored value that was no list (copied aside at start).
        list.unreadableStoredValue.reset();
    });
}

PersistentDeviceDescriptionsStorageManager::AddressIndex
PersistentDeviceDescriptionsStorageManager::deviceIdentifiersByAddress() const {
    return *snapshot()->addressIndex;
}

void PersistentDeviceDescriptionsStorageManager::setDeviceIdentifiersByAddress(AddressIndex index) {
    WriteScope scope(*this);
    deviceIdentifiersByAddress_->setWrappedValue(std::move(index));
}

std::vector<std::string> PersistentDeviceDescriptionsStorageManager::ignoredDeviceIdentifiers() const {
    return *snapshot()->ignored;
}

void PersistentDeviceDescriptionsStorageManager::setIgnoredDeviceIdentifiers(std::vector<std::string> identifiers) {
    WriteScope scope(*this);
    ignored_->setWrappedValue(std::move(identifiers));
}

std::vector<std::string> PersistentDeviceDescriptionsStorageManager::pinnedDeviceIdentifiers() const {
    return *snapshot()->pinned;
}

void PersistentDeviceDescriptionsStorageManager::setPinnedDeviceIdentifiers(std::vector<std::string> identifiers) {
    WriteScope scope(*this);
    pinned_->setWrappedValue(std::move(identifiers));
}

// Both favorite values are read straight from their properties, as the snapshot does not carry
// them.
std::optional<std::string> PersistentDeviceDescriptionsStorageManager::favoriteDeviceIdentifier() const {
    return favoriteID_->wrappedValue();
}

// Sets the identifier alone; the favorite's address is a separate value with its own setter.
// Neither has a change observer here, so setting one starts no change cycle by itself.
void PersistentDeviceDescriptionsStorageManager::setFavoriteDeviceIdentifier(std::optional<std::string> identifier) {
    WriteScope scope(*this);
    favoriteID_->setWrappedValue(std::move(identifier));
}

std::optional<Data> PersistentDeviceDescriptionsStorageManager::favoriteDeviceAddress() const {
    return favoriteAddress_->wrappedValue();
}

void PersistentDeviceDescriptionsStorageManager::setFavoriteDeviceAddress(std::optional<Data> address) {
    WriteScope scope(*this);
    favoriteAddress_->setWrappedValue(std::move(address));
}

// Returns only the readable records; the mark for an unreadable stored value is left out.
std::map<std::string, AudioDeviceDescriptor> PersistentDeviceDescriptionsStorageManager::audioDeviceDescriptorsByID() const {
    return audioDescriptors_->wrappedValue().records;
}

PersistentDeviceDescriptionsStorageManager::ChargingCaseMap
PersistentDeviceDescriptionsStorageManager::knownChargingCaseIDByDeviceID() const {
    return knownCaseByDevice_->wrappedValue();
}

PersistentDeviceDescriptionsStorageManager::ChargingCaseMap
PersistentDeviceDescriptionsStorageManager::deviceIDByKnownChargingCaseID() const {
    return deviceByKnownCase_->wrappedValue();
}

// Replaces this direction only. The map from case to device stays as it is, so a caller that wants
// both changed has to set both.
void PersistentDeviceDescriptionsStorageManager::setKnownChargingCaseIDByDeviceID(ChargingCaseMap map) {
    WriteScope scope(*this);
    knownCaseByDevice_->setWrappedValue(std::move(map));
}

void PersistentDeviceDescriptionsStorageManager::setDeviceIDByKnownChargingCaseID(ChargingCaseMap map) {
    WriteScope scope(*this);
    deviceByKnownCase_->setWrappedValue(std::move(map));
}

// Links a case and a device in both maps. If case C1 is registered for H1 and later for H2, the
// device map holds H1 to C1 and H2 to C1, while the case map holds only C1 to H2.
void PersistentDeviceDescriptionsStorageManager::registerChargingCase(const UUID& caseID, const UUID& deviceID) {
    WriteScope scope(*this);
    const auto caseByDevice = knownCaseByDevice_->wrappedValue();
    const auto deviceByCase = deviceByKnownCase_->wrappedValue();
    const auto knownCase = caseByDevice.find(deviceID);
    const auto knownDevice = deviceByCase.find(caseID);
    // Skips the write only if both maps already hold this exact pair. If one direction is missing
    // or differs, both are written, which completes a half-stored link.
    if (knownCase != caseByDevice.end() && knownCase->second == caseID && knownDevice != deviceByCase.end() &&
        knownDevice->second == deviceID) {
        return;
    }
    logger_.log("🐚 Registering charging case " + LodoFoundation::shortID(caseID) + " for " +
                LodoFoundation::shortID(deviceID));
    // Older links stay: a case that moved to another headset (or a headset
    // that got another case) keeps its earlier entry in the other map, so a
    // case seen once is still recognised as a case.
    knownCaseByDevice_->modify([&](ChargingCaseMap& map) { map.insert_or_assign(deviceID, caseID); });
    deviceByKnownCase_->modify([&](ChargingCaseMap& map) { map.insert_or_assign(caseID, deviceID); });
}

// MARK: - Change cycle

void PersistentDeviceDescriptionsStorageManager::configure() { runChangeCycle(); }

// Entry point for the change observers. Write scopes nest, so a change made inside a setter's
// scope can come through here, and the notification still waits for the outermost scope to end.
void PersistentDeviceDescriptionsStorageManager::afterStoredChange(bool runCycle) {
    WriteScope scope(*this);
    afterStoredChangeLocked(runCycle);
}

// True stands for a change of devices, custom names or the address index, false for a change of
// marks. The caller must already hold a write scope.
void PersistentDeviceDescriptionsStorageManager::afterStoredChangeLocked(bool runCycle) {
    if (runCycle) {
        runChangeCycleLocked();
    } else {
        requestDeviceNotification();
    }
}

void PersistentDeviceDescriptionsStorageManager::runChangeCycle() {
    WriteScope scope(*this);
    runChangeCycleLocked();
}

// Reconciles, then clears the caches, then asks for a notification, so observers and later lookups
// work from the reconciled values. The caller must hold the write scope, which also guards the
// flag tested here.
void PersistentDeviceDescriptionsStorageManager::runChangeCycleLocked() {
    // A change that the reconciliation's own writes set off is part of it.
    if (isReconcilingStandaloneSmartChargingCaseDescriptions_) return;
    {
        isReconcilingStandaloneSmartChargingCaseDescriptions_ = true;
        // Lowers the flag when the inner block ends, even through an exception. The block has to
        // close before the last two steps, because requestDeviceNotification() returns at once
        // while the flag is up and the cycle would then notify nobody.
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{isReconcilingStandaloneSmartChargingCaseDescriptions_};
        reconcileStandaloneSmartChargingCaseDescriptions();
    }
    clearCaches();
    requestDeviceNotification();
}

// Gathers eight stored values into one state, lets it work out a reconciled version with the help
// of the device knowledge, and writes back what differs. No result means there is nothing to
// change, and nothing is written.
void PersistentDeviceDescriptionsStorageManager::reconcileStandaloneSmartChargingCaseDescriptions() {
    // Devices, index and names come from one snapshot object, which stays the same however the
    // properties change while the state is built.
    const auto current = snapshot();
    const StandaloneSmartChargingCaseReconciliationState state{
        .devices = *current->devices,
        .identifiersByAddress = *current->addressIndex,
        .customNames = *current->customNames,
        .ignoredIdentifiers = ignored_->wrappedValue(),
        .pinnedIdentifiers = pinned_->wrappedValue(),
        .symbolConfigurations = symbolConfigurations_->wrappedValue(),
        .favoriteIdentifier = favoriteID_->wrappedValue(),
        .favoriteAddress = favoriteAddress_->wrappedValue(),
    };
    const auto reconciled = state.reconciled(*knowledge_);
    if (!reconciled) return;
    // The count is the drop in list length: five records before and four after are logged as 1.
    logger_.log("🐚 Reconciled " + std::to_string(state.devices.size() - reconciled->devices.size()) +
                " persisted standalone charging case description(s)");
    // Each value is written back only while it still holds what was read, so
    // a change that another process made meanwhile is not overwritten (its
    // own change cycle reconciles again).
    const auto writeBack = [](const auto& property, const auto& before, const auto& after) {
        if (before == after) return;
        property->modify([&](auto& value) {
            if (value == before) value = after;
        });
    };
    // Compares and replaces the records alone, as the property holds a DeviceList around them.
    // Unlike modifyDevices(), this leaves the mark of an unreadable stored value as it is.
    devices_->modify([&](DeviceList& list) {
        if (list.records == state.devices) list.records = reconciled->devices;
    });
    writeBack(deviceIdentifiersByAddress_, state.identifiersByAddress, reconciled->identifiersByAddress);
    writeBack(customDeviceNames_, state.customNames, reconciled->customNames);
    writeBack(ignored_, state.ignoredIdentifiers, reconciled->ignoredIdentifiers);
    writeBack(pinned_, state.pinnedIdentifiers, reconciled->pinnedIdentifiers);
    writeBack(symbolConfigurations_, state.symbolConfigurations, reconciled->symbolConfigurations);
    writeBack(favoriteID_, state.favoriteIdentifier, reconciled->favoriteIdentifier);
    writeBack(favoriteAddress_, state.favoriteAddress, reconciled->favoriteAddress);
}

void PersistentDeviceDescriptionsStorageManager::clearCaches() {
    logger_.log("Clearing caches");
    // Advanced before the caches are emptied. A lookup that read generation 7 and finishes after
    // this step presents 7 against 8, so its answer is not kept. With the order reversed, an
    // outdated answer could slip in between the clearing and the step.
    ++cacheGeneration_;
    customNameCache_.clear();
    descriptionsByIDCache_.clear();
    descriptionsByAddressCache_.clear();
    customSFSymbolConfigurationByDeviceIDCache_.clear();
}

// The sizes come in a fixed order: custom names, descriptions by id, descriptions by address,
// symbol configurations.
std::vector<std::size_t> PersistentDeviceDescriptionsStorageManager::cacheSizesForTesting() const {
    return {customNameCache_.size(), descriptionsByIDCache_.size(), descriptionsByAddressCache_.size(),
            customSFSymbolConfigurationByDeviceIDCache_.size()};
}

// Only raises a flag, so several changes within one outer write scope lead to a single delivery.
// Requests during reconciliation are dropped because the surrounding cycle makes its own
// afterwards.
void PersistentDeviceDescriptionsStorageManager::requestDeviceNotification() {
    // Called under the write lock; the outermost write scope delivers it.
    if (isReconcilingStandaloneSmartChargingCaseDescriptions_) return;
    deviceNotificationPending_ = true;
}

// Copies the callbacks under the lock and calls them after releasing it, so a callback may add or
// cancel observations without blocking on that lock. In return, a callback cancelled after the
// copy was made can still be called once more.
void PersistentDeviceDescriptionsStorageManager::deliverDeviceNotification() {
    std::vector<std::function<void(const std::vector<DeviceDescription>&)>> callbacks;
    {
        WexBase::UnfairLockGuard guard(observationLock_);
        for (const auto& [id, callback] : deviceObservations_) callbacks.push_back(callback);
    }
    if (callbacks.empty()) return;
    // Read once, so each callback in this round gets the same list even if one of them changes the
    // registry.
    const auto list = snapshot()->devices;
    for (const auto& callback : callbacks) callback(*list);
}

// MARK: - Observation

Cancellable PersistentDeviceDescriptionsStorageManager::observeDevices(
    std::function<void(const std::vector<DeviceDescription>&)> callback) {
    // This id is the key under which cancelling finds the callback again. Registering does not
    // call the callback; it first runs at the next delivery.
    const UUID id;
    {
        WexBase::UnfairLockGuard guard(observationLock_);
        deviceObservations_.emplace(id, std::move(callback));
    }
    const std::weak_ptr<PersistentDeviceDescriptionsStorageManager> weak = weak_from_this();
    // Holds the registry weakly, so a token may outlive it; cancelling then does nothing.
    return Cancellable([weak, id] {
        const auto self = weak.lock();
        if (!self) return;
        WexBase::UnfairLockGuard guard(self->observationLock_);
        self->deviceObservations_.erase(id);
    });
}

Cancellable PersistentDeviceDescriptionsStorageManager::observe(
    DeviceDescription description, std::function<void(const DeviceDescription&)> callback) {
    // Builds on observeDevices(): at each delivery the callback gets the first record that matches
    // the description by id, by address or by a shared identifier, whether or not that record
    // changed. If none matches, for instance after a removal, it is not called. The capture is
    // weak because the registry stores this closure itself.
    const std::weak_ptr<PersistentDeviceDescriptionsStorageManager> weak = weak_from_this();
    return observeDevices([weak, description = std::move(description),
                           callback = std::move(callback)](const std::vector<DeviceDescription>& list) {
        const auto self = weak.lock();
        if (!self) return;
        const auto observedIdentifiers = self->allIdentifiers(description);
        for (const auto& record : list) {
            // Both addresses must be present; two records without an address do not count as the
            // same device.
            const bool sameAddress = record.address && description.address && *record.address == *description.address;
            bool shared = false;
            // The identifier sets are compared only when id and address have both failed, which
            // spares building a set for each record that matches directly.
            if (record.id != description.id && !sameAddress) {
                const auto identifiers = self->allIdentifiers(record);
                shared = std::any_of(identifiers.begin(), identifiers.end(),
                                     [&](const std::string& id) { return observedIdentifiers.contains(id); });
            }
            if (record.id == description.id || sameAddress || shared) {
                callback(record);
                return;
            }
        }
    });
}

// MARK: - Lookups

std::set<std::string> PersistentDeviceDescriptionsStorageManager::deviceIdentifiers(const Data& address) const {
    // Holding the snapshot keeps the map alive while the iterator points into it. An address that
    // is not in the index gives an empty set.
    const auto current = snapshot();
    const auto found = current->addressIndex->find(address);
    if (found == current->addressIndex->end()) return {};
    return found->second;
}

std::optional<DeviceDescription> PersistentDeviceDescriptionsStorageManager::fetch(
    const std::string& id, const std::optional<Data>& addressData) const {
    // Tries the cache by id, then the cache by address, then searches the list by id and last by
    // address. Without an address, only the id steps apply.
    if (auto cached = descriptionsByIDCache_.find(id)) return cached;
    if (addressData) {
        if (auto cached = descriptionsByAddressCache_.find(*addressData)) return cached;
    }
    // The generation is read before the values, so an answer computed from
    // values that change meanwhile is not cached.
    const auto generation = cacheGeneration_.load();
    const auto current = snapshot();
    const auto& list = *current->devices;
    const auto& index = *current->addressIndex;
    // Tells indexMatching() whether the address index lists the identifier under the given
    // address; an address that the index does not know counts as no.
    const auto matched = indexMatching(list, id, [&index](const Data& address, const std::string& identifier) {
        const auto found = index.find(address);
        return found != index.end() && found->second.contains(identifier);
    });
    if (matched) {
        // Cached under the id that was asked for, which need not be the record's own id when the
        // match came through the index.
        descriptionsByIDCache_.insert(id, list[*matched], generation, cacheGeneration_);
        return list[*matched];
    }
    if (addressData) {
        if (const auto position = indexWithAddress(list, *addressData)) {
            // A match by address is cached under the address only. The id that was asked for
            // matched nothing, so it is not tied to this record.
            descriptionsByAddressCache_.insert(*addressData, list[*position], generation, cacheGeneration_);
            return list[*position];
        }
    }
    // A miss is not cached, so the next call searches again.
    return std::nullopt;
}

// Looks by address alone and shares its cache with the other overload, so either one can answer
// from what the other found.
std::optional<DeviceDescription> PersistentDeviceDescriptionsStorageManager::fetch(const Data& address) const {
    if (auto cached = descriptionsByAddressCache_.find(address)) return cached;
    const auto generation = cacheGeneration_.load();
    const auto list = snapshot()->devices;
    if (const auto position = indexWithAddress(*list, address)) {
        descriptionsByAddressCache_.insert(address, (*list)[*position], generation, cacheGeneration_);
        return (*list)[*position];
    }
    return std::nullopt;
}

std::optional<DeviceCustomSFSymbolConfiguration> PersistentDeviceDescriptionsStorageManager::customSFSymbolConfiguration(
    const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    if (auto cached = customSFSymbolConfigurationByDeviceIDCache_.find(*id)) return cached;
    const auto generation = cacheGeneration_.load();
    const auto stored = symbolConfigurations_->wrappedValue();
    // Resolves the id to its record first, because the configuration may be stored under another
    // identifier of the same device. If record "A" also goes by "B" and the entry sits under "B",
    // asking for "A" finds it and caches it under "A". With several entries, the first in the
    // order of allIdentifiers() wins.
    if (const auto record = fetch(*id, std::nullopt)) {
        // A second look is needed when the id asked for differs from the record's own id, since
        // answers for a known record are cached under the latter.
        if (auto cached = customSFSymbolConfigurationByDeviceIDCache_.find(record->id)) return cached;
        for (const auto& identifier : allIdentifiers(*record)) {
            if (const auto found = stored.find(identifier); found != stored.end()) {
                customSFSymbolConfigurationByDeviceIDCache_.insert(record->id, found->second, generation,
                                                                   cacheGeneration_);
                return found->second;
            }
        }
        customSFSymbolConfigurationByDeviceIDCache_.erase(record->id);
        return std::nullopt;
    }
    // No record is known for this id, but a configuration may still be stored under the id itself,
    // as setCustomSFSymbolConfiguration() writes it there in that case.
    const auto found = stored.find(*id);
    if (found == stored.end()) return std::nullopt;
    customSFSymbolConfigurationByDeviceIDCache_.insert(*id, found->second, generation, cacheGeneration_);
    return found->second;
}

void PersistentDeviceDescriptionsStorageManager::setCustomSFSymbolConfiguration(
    const std::optional<DeviceCustomSFSymbolConfiguration>& configuration, const std::string& id,
    const std::optional<Data>& address) {
    WriteScope scope(*this);
    const auto stored = symbolConfigurations_->wrappedValue();
    const auto current = stored.find(id);
    const bool equal = current == stored.end() ? !configuration : configuration == current->second;
    if (equal) return;
    const auto record = fetch(id, address);
    // Written under the id of the record that fetch() finds, so later lookups through that record
    // share one entry. Without a record, the given id serves as the key.
    const std::string key = record ? record->id : id;
    symbolConfigurations_->modify([&](SymbolConfigurations& configurations) {
        if (configuration) {
            configurations.insert_or_assign(key, *configuration);
        } else {
            configurations.erase(key);
        }
    });
    // The cache is brought up to date by hand, because symbol configurations have no change
    // observer here and so no cycle would clear the old answer.
    if (configuration) {
        customSFSymbolConfigurationByDeviceIDCache_.insert(key, *configuration, cacheGeneration_.load(), cacheGeneration_);
    } else {
        customSFSymbolConfigurationByDeviceIDCache_.erase(key);
    }
}

// MARK: - Single-record writes

void PersistentDeviceDescriptionsStorageManager::add(DeviceDescription description) {
    // Appends without checking for a record with the same id. After a duplicate, storedPosition()
    // returns the first of the two unless its hint points at the second.
    WriteScope scope(*this);
    modifyDevices([&](std::vector<DeviceDescription>& records) { records.push_back(std::move(description)); });
}

// Takes the write scope for callers that do not hold it yet; the work is done in
// updateIfNeededLocked().
std::optional<DeviceDescription> PersistentDeviceDescriptionsStorageManager::updateIfNeeded(std::size_t position,
                                                                                           const Device& device) {
    WriteScope scope(*this);
    return updateIfNeededLocked(position, device);
}

// Returns the record as it stands after the call: unchanged if the device brings nothing new,
// refreshed otherwise. Returns nullopt if the position is past the end or the record has meanwhile
// disappeared from the stored list. The caller must hold a write scope.
std::optional<DeviceDescription> PersistentDeviceDescriptionsStorageManager::updateIfNeededLocked(std::size_t position,
                                                                                                 const Device& device) {
    const auto list = snapshot()->devices;
    if (position >= list->size()) return std::nullopt;
    // A reference into the snapshot's vector. It stays valid through the write below because the
    // local list pointer keeps that vector alive after the snapshot has been replaced.
    const DeviceDescription& stored = (*list)[position];
    DeviceDescription refreshed = stored.updated(device, stored.id);
    const auto changes = DeviceDescriptionChanges::between(refreshed, stored);
    // Leaving here avoids a write, and with it a change cycle that would clear the caches for
    // nothing.
    if (changes.isEmpty()) return stored;
    logger_.log([&] {
        return "Updating description for " + device.quotedDebugName() + " | Changes: " + changes.logText();
    });
    // The stored list may have moved on in another process: the record is
    // found again by its id and refreshed as it is stored now.
    std::optional<DeviceDescription> result;
    modifyDevices([&](std::vector<DeviceDescription>& records) {
        const auto found = storedPosition(records, position, stored.id);
        result = found ? std::optional<DeviceDescription>(records[*found].updated(device, stored.id)) : std::nullopt;
        if (found) records[*found] = *result;
    });
    return result;
}

// Sets the host id and a new change tag on the stored record with this description's id. An
// unknown id is logged and ignored, and a record that already has this host keeps its tag, so
// repeating a claim changes nothing.
void PersistentDeviceDescriptionsStorageManager::claim(const DeviceDescription& description, const std::string& hostID) {
    WriteScope scope(*this);
    const auto list = snapshot()->devices;
    const auto found = std::find_if(list->begin(), list->end(),
                                    [&](const DeviceDescription& record) { return record.id == description.id; });
    if (found == list->end()) {
        logger_.errorLog("Couldn't find index for claimed device description: " + description.id);
        return;
    }
    if (found->cloudHostDeviceID == hostID) return;
    logger_.log("Claiming device description " + description.id + " as host ID " + LodoFoundation::shortID(hostID));
    std::random_device source;
    // Both bounds are included, so the tag lies between 0 and 1024, and two claims can draw the
    // same one.
    const std::int64_t changeTag = std::uniform_int_distribution<std::int64_t>(0, 1024)(source);
    const auto position = static_cast<std::size_t>(found - list->begin());
    modifyDevices([&](std::vector<DeviceDescription>& records) {
        const auto stored = storedPosition(records, position, description.id);
        // The record was in the snapshot but is no longer in the stored list; the list is then
        // left without any edit to its records.
        if (!stored) return;
        records[*stored].cloudHostDeviceID = hostID;
        records[*stored].changeTag = changeTag;
    });
}

void PersistentDeviceDescriptionsStorageManager::updateOriginalDeviceNameIfNeeded(const std::string& id,
                                                                                  const WCBluetoothAddress& address,
                                                                                  const std::string& newName) {
    WriteScope scope(*this);
    const auto current = snapshot();
    // The id is tried first, here without the address index, and the address only if that finds
    // nothing. An unknown device or an unchanged name ends the call without a write.
    auto position = indexMatching(*current->devices, id);
    if (!position) position = indexWithAddress(*current->devices, address.dataRepresentation());
    if (!position || (*current->devices)[*position].name == newName) return;
    // Taken from the record rather than from the parameter: after a match by address the two ids
    // can differ, and storedPosition() must look for the stored one.
    const std::string storedID = (*current->devices)[*position].id;
    modifyDevices([&](std::vector<DeviceDescription>& records) {
        if (const auto stored = storedPosition(records, *position, storedID)) records[*stored].name = newName;
    });
}

// MARK: - Audio device descriptors

AudioDeviceDescriptorReconciliationResult PersistentDeviceDescriptionsStorageManager::addOrUpdateAudioDevices(
    const std::vector<AudioDeviceDescriptor>& descriptors, bool isCompleteSnapshot, bool reconcileExistingDescriptors) {
    // Declared outside the write scope so that the logging and the return can use it once the
    // scope has ended. The descriptors and the pending ids are two properties and are written one
    // after the other under that scope.
    AudioDeviceDescriptorReconciliationResult result;
    {
        WriteScope scope(*this);
        const auto stored = pendingAudioIDs_->wrappedValue();
        const std::set<std::string> pendingBefore(stored.begin(), stored.end());
        std::set<std::string> pending;
        // Reconciled against the descriptors as stored now, not this process's copy.
        audioDescriptors_->modify([&](AudioDescriptors& map) {
            // The reconciler works on copies of the map and the pending set. If it changes no
            // descriptor, the stored map and its unreadable mark stay untouched, while the pending
            // ids can still differ and are handled below.
            auto descriptorsByID = map.records;
            pending = pendingBefore;
            result = AudioDeviceDescriptorReconciler::reconcile(descriptors, descriptorsByID, pending,
                                                                isCompleteSnapshot, reconcileExistingDescriptors, clock_());
            if (!result.didChangeDescriptors()) return;
            map.records = std::move(descriptorsByID);
            map.unreadableStoredValue.reset();
        });
        // Sets are compared, not lists; a std::set iterates in ascending order, so the stored list is sorted.
        if (pending != pendingBefore) {
            pendingAudioIDs_->modify([&](std::vector<std::string>& ids) {
                // Applies only this call's difference to the ids as stored now. With {A, B}
                // before, {B, C} after and {A, B, D} stored by now, A is removed and C added,
                // which gives {B, C, D}; an id added elsewhere survives.
                std::set<std::string> now(ids.begin(), ids.end());
                for (const auto& id : pendingBefore) {
                    if (!pending.contains(id)) now.erase(id);
                }
                now.insert(pending.begin(), pending.end());
                ids.assign(now.begin(), now.end());
            });
        }
    }
    // Logged after the write scope has closed, so the write lock is not held for the messages.
    for (const auto& id : result.updatedDescriptorIDs) logger_.log("Updated audio device " + id);
    for (const auto& id : result.insertedDescriptorIDs) logger_.log("Registered new audio device: " + id);
    if (!result.replacedCoreAudioUIDs.empty()) {
        logger_.log("Reconciled " + std::to_string(result.removedDescriptorIDs.size()) +
                    " stale audio device descriptor(s)");
    }
    return result;
}

} // namespace WexFoundation
