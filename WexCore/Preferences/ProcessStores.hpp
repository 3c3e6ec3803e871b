#pragma once

// The stores a program's runtime builds first, in this order: the settings
// store, the device knowledge, the device registry over both, and the synced
// preferences over the settings and the registry. The runtime hands them to
// what it builds over them; members end in reverse.

#include <memory>

namespace WexFoundation {
class CompositeKeyValueStore;
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
} // namespace WexFoundation

namespace WexCore {

class SyncedPreferences;

struct ProcessStores {
    ProcessStores();
    ~ProcessStores();
    ProcessStores(const ProcessStores&) = delete;
    ProcessStores& operator=(const ProcessStores&) = delete;

    std::shared_ptr<WexFoundation::CompositeKeyValueStore> settings;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry;
    std::shared_ptr<SyncedPreferences> preferences;
};

} // namespace WexCore
