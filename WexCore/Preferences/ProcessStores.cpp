/*
 * Builds four stores one over another and lets go of them in the opposite order.
 */
#include "WexCore/Preferences/ProcessStores.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

namespace WexCore {

using WexFoundation::CompositeKeyValueStore;
using WexFoundation::DeviceDescriptionsStorageManager;
using WexFoundation::DeviceKnowledgeManager;

// Members are initialized in the order the header declares them, whatever the order here. The
// registry takes settings and knowledge, and the preferences take the registry, so that
// declaration order must stay.
ProcessStores::ProcessStores()
    : settings(CompositeKeyValueStore::makeWexloStore()),
      knowledge(DeviceKnowledgeManager::make(DeviceKnowledgeManager::provider())),
      registry(DeviceDescriptionsStorageManager::makeProcessRegistry(settings, knowledge)),
      preferences(SyncedPreferences::make({.store = settings, .deviceDescriptions = registry})) {}

ProcessStores::~ProcessStores() {
    // In reverse of construction.
    preferences.reset();
    registry.reset();
    knowledge.reset();
    settings.reset();
}

} // namespace WexCore
