#pragma once

// The persistent registry's private pieces, shared by the files that
// implement it: the snapshot that lookups read and the write scope that its
// read-modify-write operations hold.

#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace WexFoundation {

// What lookups read, replaced whole when a value changes.
struct PersistentDeviceDescriptionsStorageManager::Snapshot {
    std::shared_ptr<const std::vector<DeviceDescription>> devices = std::make_shared<std::vector<DeviceDescription>>();
    std::shared_ptr<const AddressIndex> addressIndex = std::make_shared<AddressIndex>();
    std::shared_ptr<const NameMap> customNames = std::make_shared<NameMap>();
    std::shared_ptr<const std::vector<std::string>> ignored = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<const std::vector<std::string>> pinned = std::make_shared<std::vector<std::string>>();
    bool devicesUnreadable = false;
};

// Holds the write lock (re-entrant on its thread); the outermost scope
// delivers a pending device notification after letting go of it.
class PersistentDeviceDescriptionsStorageManager::WriteScope {
public:
    explicit WriteScope(PersistentDeviceDescriptionsStorageManager& registry) : registry_(registry) {
        registry_.writeLock_.lock();
        ++registry_.writeDepth_;
    }
    ~WriteScope() {
        const bool deliver = --registry_.writeDepth_ == 0 && std::exchange(registry_.deviceNotificationPending_, false);
        registry_.writeLock_.unlock();
        if (deliver) registry_.deliverDeviceNotification();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    PersistentDeviceDescriptionsStorageManager& registry_;
};

} // namespace WexFoundation
