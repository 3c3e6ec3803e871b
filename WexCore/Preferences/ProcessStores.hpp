#pragma once

// The stores a program's runtime builds first and installs as the process's,
// in this order: the settings store, the device knowledge, the device
// registry over both, and the synced preferences over the settings and the
// registry. Members end in reverse, each installation before its store.

#include "WexBase/SharedInstance.hpp"

#include <memory>

namespace WexFoundation {
class CompositeKeyValueStore;
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
} // namespace WexFoundation

namespace WexCore {

class SyncedPreferences;

struct ProcessStores {
    template <class T>
    using Installation = typename WexBase::SharedInstance<T>::ScopedOverride;

    ProcessStores();
    ~ProcessStores();
    ProcessStores(const ProcessStores&) = delete;
    ProcessStores& operator=(const ProcessStores&) = delete;

    std::shared_ptr<WexFoundation::CompositeKeyValueStore> settings;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry;
    std::shared_ptr<SyncedPreferences> preferences;

private:
    struct Installations;
    std::unique_ptr<Installations> installations_;
};

} // namespace WexCore
