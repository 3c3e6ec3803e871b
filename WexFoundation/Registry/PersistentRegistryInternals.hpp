#pragma once

// The persistent registry's private pieces, shared by the files that
// implement it: the snapshot that lookups read and the write scope that its
// read-modify-write operations hold.

#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

#include <memory>
#include <string>
#include <thread>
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

// Holds the write lock for a write, and delivers a pending device
// notification after letting go of it. A write begun on the thread that
// holds the lock already (by an observer of the values that the write
// changes: they run on the writing thread) is part of that write: it takes
// the lock no second time, and the outer write delivers.
class WEX_SCOPED_CAPABILITY PersistentDeviceDescriptionsStorageManager::WriteScope {
public:
    explicit WriteScope(PersistentDeviceDescriptionsStorageManager& registry) WEX_ACQUIRE(registry.writeLock_)
        : registry_(registry), outermost_(registry.writer_.load() != std::this_thread::get_id()) {
        if (!outermost_) return;
        registry_.writeLock_.lock();
        registry_.writer_ = std::this_thread::get_id();
    }
    ~WriteScope() WEX_RELEASE() {
        if (!outermost_) return;
        const bool deliver = std::exchange(registry_.deviceNotificationPending_, false);
        registry_.writer_ = std::thread::id{};
        registry_.writeLock_.unlock();
        if (deliver) registry_.deliverDeviceNotification();
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    PersistentDeviceDescriptionsStorageManager& registry_;
    const bool outermost_;
};

} // namespace WexFoundation
