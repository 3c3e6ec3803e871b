#include "WexCore/Preferences/ProcessStores.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include <optional>

namespace WexCore {

using WexFoundation::CompositeKeyValueStore;
using WexFoundation::DeviceDescriptionsStorageManager;
using WexFoundation::DeviceKnowledgeManager;

// Each store is installed as soon as it is made: the next one's construction
// may reach it through shared().
struct ProcessStores::Installations {
    std::optional<Installation<CompositeKeyValueStore>> settings;
    std::optional<Installation<DeviceKnowledgeManager>> knowledge;
    std::optional<Installation<DeviceDescriptionsStorageManager>> registry;
    std::optional<Installation<SyncedPreferences>> preferences;
};

ProcessStores::ProcessStores() : installations_(std::make_unique<Installations>()) {
    settings = CompositeKeyValueStore::makeWexloStore();
    installations_->settings.emplace(CompositeKeyValueStore::sharedInstance().install(settings));
    knowledge = DeviceKnowledgeManager::make(DeviceKnowledgeManager::provider());
    installations_->knowledge.emplace(DeviceKnowledgeManager::sharedInstance().install(knowledge));
    registry = DeviceDescriptionsStorageManager::makeProcessRegistry(settings, knowledge);
    installations_->registry.emplace(DeviceDescriptionsStorageManager::sharedInstance().install(registry));
    preferences = SyncedPreferences::make({.store = settings, .deviceDescriptions = registry});
    installations_->preferences.emplace(SyncedPreferences::sharedInstance().install(preferences));
}

ProcessStores::~ProcessStores() {
    // In reverse: each installation ends, then its store goes.
    installations_->preferences.reset();
    preferences.reset();
    installations_->registry.reset();
    registry.reset();
    installations_->knowledge.reset();
    knowledge.reset();
    installations_->settings.reset();
    settings.reset();
}

} // namespace WexCore
