// Which devices the persistent registry holds and how the user marked them:
// adding or refreshing a live device, removing one or all, forgetting a
// device's side data, ignoring, pinning and the favourite. Every assignment
// goes through the settings-backed values, so it is stored, replicated and
// followed by the change cycle or the device notification.

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/Registry/PersistentRegistryInternals.hpp"

#include <algorithm>
#include <utility>

namespace WexFoundation {

std::optional<std::size_t> PersistentDeviceDescriptionsStorageManager::positionMatching(const Snapshot& current,
                                                                                       const std::string& id) const {
    const auto& index = *current.addressIndex;
    return indexMatching(*current.devices, id, [&index](const Data& address, const std::string& identifier) {
        const auto found = index.find(address);
        return found != index.end() && found->second.contains(identifier);
    });
}

// MARK: - Adding and removing

DeviceDescription PersistentDeviceDescriptionsStorageManager::addOrUpdate(const Device& device) {
    std::optional<DeviceDescription> added;
    {
        WriteScope scope(*this);
        if (isStandaloneSmartChargingCase(device, *knowledge_)) {
            logger_.log("🐚 Ignoring standalone charging case represented as headset: " +
                        LodoFoundation::shortID(device.id));
            return DeviceDescription::fromDevice(device);
        }
        if (!device.isPaired) return DeviceDescription::fromDevice(device);

        const auto recorded = snapshot()->addressIndex;
        const auto entry = recorded->find(device.address);
        if (entry == recorded->end() || !entry->second.contains(device.id)) {
            deviceIdentifiersByAddress_->modify([&](AddressIndex& index) { index[device.address].insert(device.id); });
        }

        const auto current = snapshot();
        if (const auto position = positionMatching(*current, device.id)) {
            if (auto refreshed = updateIfNeededLocked(*position, device)) return std::move(*refreshed);
        }
        if (const auto position = indexWithAddress(*current->devices, device.address)) {
            if (auto refreshed = updateIfNeededLocked(*position, device)) return std::move(*refreshed);
        }
        if (isIgnoredDevice(device.id, device.address)) return DeviceDescription::fromDevice(device);

        logger_.log("Adding description for new device " + device.quotedDebugName());
        added = DeviceDescription::fromDevice(device);
        // Another process may have added the device meanwhile: one record each.
        modifyDevices([&](std::vector<DeviceDescription>& records) {
            const auto same = [&](const DeviceDescription& record) { return record.id == added->id; };
            if (std::none_of(records.begin(), records.end(), same)) records.push_back(*added);
        });
    }
    // Told once the registry's lock is let go: the receiver may read the registry.
    signalDeviceAdded(*added);
    return std::move(*added);
}

void PersistentDeviceDescriptionsStorageManager::removeDevice(const std::string& id, bool clearIgnoredFlag) {
    WriteScope scope(*this);
    if (clearIgnoredFlag) {
        const auto ignored = snapshot()->ignored;
        if (std::find(ignored->begin(), ignored->end(), id) != ignored->end()) {
            logger_.log("Clearing ignored flag for removed description with ID " + id);
            setDeviceIgnoredLocked(false, id, std::nullopt, false);
            // The identifier itself goes even when no record answers to it any more.
            markIdentifiers(ignored_, {id}, false);
        }
    }
    const auto current = snapshot();
    if (const auto position = positionMatching(*current, id)) {
        const std::string storedID = (*current->devices)[*position].id;
        modifyDevices([&](std::vector<DeviceDescription>& records) {
            if (const auto stored = storedPosition(records, *position, storedID)) {
                records.erase(records.begin() + static_cast<std::ptrdiff_t>(*stored));
            }
        });
    } else {
        logger_.warningLog("Couldn't find a description for removal with ID " + id);
    }
}

void PersistentDeviceDescriptionsStorageManager::removeData(const DeviceDescription& description) {
    WriteScope scope(*this);
    // The marks go first, so a record that changed since the caller read it
    // (and so equals no stored one) still loses its names, pins and
    // favourite; only its removal fails, with the error line below.
    removeCustomNameLocked(description);
    setDevicePinnedLocked(false, description.id, description.address);
    if (isFavorite(description.id, description.address)) setFavoriteDeviceLocked(std::nullopt);
    const auto list = snapshot()->devices;
    const auto found = std::find(list->begin(), list->end(), description);
    if (found == list->end()) {
        logger_.errorLog("Couldn't find description for removal: " + description.id);
        return;
    }
    const auto position = static_cast<std::size_t>(found - list->begin());
    modifyDevices([&](std::vector<DeviceDescription>& records) {
        if (position < records.size() && records[position] == description) {
            records.erase(records.begin() + static_cast<std::ptrdiff_t>(position));
        } else if (const auto same = std::find(records.begin(), records.end(), description); same != records.end()) {
            records.erase(same);
        }
    });
}

void PersistentDeviceDescriptionsStorageManager::removeAllDevices() {
    WriteScope scope(*this);
    logger_.log("Remove all devices");
    // Only records, names and the two lists go. The favourite, the address
    // index and the custom icons stay on purpose: a device that comes back
    // is known by its old identifiers and keeps its icon (the favourite then
    // reads as none until its record is back).
    devices_->modify([](DeviceList& list) { list = {}; });
    customDeviceNames_->setWrappedValue({});
    ignored_->setWrappedValue({});
    pinned_->setWrappedValue({});
}

void PersistentDeviceDescriptionsStorageManager::removeCustomName(const DeviceDescription& description) {
    WriteScope scope(*this);
    removeCustomNameLocked(description);
}

void PersistentDeviceDescriptionsStorageManager::removeCustomNameLocked(const DeviceDescription& description) {
    for (const auto& identifier : allIdentifiers(description)) {
        if (!snapshot()->customNames->contains(identifier)) continue;
        customDeviceNames_->modify([&](NameMap& names) { names.erase(identifier); });
    }
}

void PersistentDeviceDescriptionsStorageManager::removeCustomNames(const std::set<std::string>& identifiers) {
    WriteScope scope(*this);
    const auto names = snapshot()->customNames;
    if (std::none_of(identifiers.begin(), identifiers.end(), [&](const auto& id) { return names->contains(id); })) return;
    customDeviceNames_->modify([&](NameMap& stored) {
        for (const auto& identifier : identifiers) stored.erase(identifier);
    });
}

// MARK: - Ignored and pinned

void PersistentDeviceDescriptionsStorageManager::removeIgnoredDeviceIdentifiers(
    const std::set<std::string>& identifiers) {
    WriteScope scope(*this);
    const auto current = ignored_->wrappedValue();
    if (std::none_of(current.begin(), current.end(), [&](const auto& id) { return identifiers.contains(id); })) return;
    ignored_->modify([&](std::vector<std::string>& stored) {
        std::erase_if(stored, [&](const std::string& id) { return identifiers.contains(id); });
    });
}

void PersistentDeviceDescriptionsStorageManager::markIdentifiers(const Property<std::vector<std::string>>& list,
                                                                 const std::set<std::string>& identifiers,
                                                                 bool marked) {
    for (const auto& identifier : identifiers) {
        const auto current = list->wrappedValue();
        const auto found = std::find(current.begin(), current.end(), identifier);
        if (marked == (found != current.end())) continue;
        list->modify([&](std::vector<std::string>& values) {
            const bool listed = std::find(values.begin(), values.end(), identifier) != values.end();
            if (marked) {
                if (!listed) values.push_back(identifier);
            } else if (const auto first = std::find(values.begin(), values.end(), identifier); first != values.end()) {
                values.erase(first); // the first occurrence only
            }
        });
    }
}

bool PersistentDeviceDescriptionsStorageManager::isMarked(const std::vector<std::string>& list, const std::string& id,
                                                          const std::optional<Data>& address) const {
    const auto listed = [&list](const std::string& identifier) {
        return std::find(list.begin(), list.end(), identifier) != list.end();
    };
    if (listed(id)) return true;
    const auto record = fetch(id, address);
    if (!record) return false;
    const auto alternates = alternateIDs(*record);
    return std::any_of(alternates.begin(), alternates.end(), listed);
}

void PersistentDeviceDescriptionsStorageManager::setDevicePinned(bool pinned, const std::string& id,
                                                                 const std::optional<Data>& address) {
    WriteScope scope(*this);
    setDevicePinnedLocked(pinned, id, address);
}

void PersistentDeviceDescriptionsStorageManager::setDevicePinnedLocked(bool pinned, const std::string& id,
                                                                       const std::optional<Data>& address) {
    const auto record = fetch(id, address);
    if (!record) {
        logger_.errorLog("Couldn't find a device description to set pinned flag for device ID: " + id);
        return;
    }
    markIdentifiers(pinned_, allIdentifiers(*record), pinned);
}

bool PersistentDeviceDescriptionsStorageManager::isPinnedDevice(const std::string& id,
                                                                const std::optional<Data>& address) const {
    return isMarked(*snapshot()->pinned, id, address);
}

std::vector<DeviceDescription> PersistentDeviceDescriptionsStorageManager::pinnedDevices() const {
    const auto current = snapshot();
    std::vector<DeviceDescription> pinned;
    for (const auto& record : *current->devices) {
        if (isMarked(*current->pinned, record.id, record.address)) pinned.push_back(record);
    }
    return pinned;
}

void PersistentDeviceDescriptionsStorageManager::setDeviceIgnored(bool ignored, const std::string& id,
                                                                  const std::optional<Data>& address,
                                                                  bool assertIfNotFound) {
    WriteScope scope(*this);
    setDeviceIgnoredLocked(ignored, id, address, assertIfNotFound);
}

void PersistentDeviceDescriptionsStorageManager::setDeviceIgnoredLocked(bool ignored, const std::string& id,
                                                                        const std::optional<Data>& address,
                                                                        bool assertIfNotFound) {
    const auto record = fetch(id, address);
    if (!record) {
        if (assertIfNotFound) {
            logger_.errorLog("Couldn't find a device description to set ignored flag for device ID: " + id);
        }
        return;
    }
    markIdentifiers(ignored_, allIdentifiers(*record), ignored);
}

bool PersistentDeviceDescriptionsStorageManager::isIgnoredDevice(const std::string& id,
                                                                 const std::optional<Data>& address) const {
    return isMarked(*snapshot()->ignored, id, address);
}

std::vector<DeviceDescription> PersistentDeviceDescriptionsStorageManager::ignoredDevices(
    const std::optional<DeviceKind>& kind) const {
    const auto current = snapshot();
    std::vector<DeviceDescription> ignored;
    for (const auto& record : *current->devices) {
        if (kind && record.kind != *kind) continue;
        if (isMarked(*current->ignored, record.id, record.address)) ignored.push_back(record);
    }
    return ignored;
}

bool PersistentDeviceDescriptionsStorageManager::unignoreDeviceIfNeeded(const std::string& id,
                                                                       const std::optional<Data>& address) {
    WriteScope scope(*this);
    const auto record = fetch(id, address);
    if (!record || !isIgnoredDevice(record->id, record->address)) return false;
    setDeviceIgnoredLocked(false, record->id, address, true);
    return true;
}

void PersistentDeviceDescriptionsStorageManager::resetIgnoredDeviceIdentifiers() {
    WriteScope scope(*this);
    ignored_->setWrappedValue({});
}

// MARK: - The favourite

std::optional<DeviceDescription> PersistentDeviceDescriptionsStorageManager::favoriteDevice() const {
    if (const auto address = favoriteAddress_->wrappedValue()) {
        if (auto record = fetch(*address)) return record;
    }
    if (const auto id = favoriteID_->wrappedValue()) {
        if (auto record = fetch(*id, std::nullopt)) return record;
    }
    logger_.log("Couldn't find a favorite device");
    return std::nullopt;
}

void PersistentDeviceDescriptionsStorageManager::setFavoriteDevice(const std::optional<DeviceDescription>& description) {
    WriteScope scope(*this);
    setFavoriteDeviceLocked(description);
}

void PersistentDeviceDescriptionsStorageManager::setFavoriteDeviceLocked(
    const std::optional<DeviceDescription>& description) {
    favoriteID_->setWrappedValue(description ? std::optional<std::string>(description->id) : std::nullopt);
    favoriteAddress_->setWrappedValue(description ? description->address : std::nullopt);
}

void PersistentDeviceDescriptionsStorageManager::clearFavoriteDevice(const std::string& id,
                                                                    const std::optional<Data>& address) {
    WriteScope scope(*this);
    // Each key is cleared in the store's locked read-modify-write, and only
    // while it still names this device, so a favourite another process
    // stored meanwhile is never lost.
    const auto record = fetch(id, address);
    auto ids = record ? alternateIDs(*record) : std::set<std::string>();
    ids.insert(id);
    if (record) ids.insert(record->id);
    const auto recordAddress = record ? record->address : std::nullopt;
    favoriteAddress_->modify([&](std::optional<Data>& value) {
        if (value && ((address && *value == *address) || (recordAddress && *value == *recordAddress))) value.reset();
    });
    favoriteID_->modify([&](std::optional<std::string>& value) {
        if (value && ids.contains(*value)) value.reset();
    });
}

bool PersistentDeviceDescriptionsStorageManager::isFavorite(const std::string& id,
                                                            const std::optional<Data>& address) const {
    const auto favoriteAddress = favoriteAddress_->wrappedValue();
    if (favoriteAddress && address && *favoriteAddress == *address) return true;
    const auto favoriteID = favoriteID_->wrappedValue();
    if (!favoriteID) return false;
    if (*favoriteID == id) return true;
    const auto record = fetch(id, address);
    return record && alternateIDs(*record).contains(*favoriteID);
}

} // namespace WexFoundation
