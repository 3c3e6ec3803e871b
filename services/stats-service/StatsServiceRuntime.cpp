/*
 * Builds the service's parts in the constructor's initializer list, each from the ones before it,
 * and takes them down in stop(). The destructor calls stop() too, so a runtime whose start()
 * threw, or that never started, is still taken down. start() must not follow stop(), which leaves
 * service_ null.
 */
#include "services/stats-service/StatsServiceRuntime.hpp"

#include "stats/Service/DeviceStatsService.hpp"
#include "stats/Service/SyncedPreferencesIdentityResolver.hpp"

namespace WexStats {

using WexFoundation::CompositeKeyValueStore;
using WexFoundation::DeviceDescriptionsStorageManager;
using WexFoundation::DeviceKnowledgeManager;

StatsServiceRuntime::StatsServiceRuntime(Options options)
    : settings_(CompositeKeyValueStore::makeWexloStore()),
      knowledge_(DeviceKnowledgeManager::make(DeviceKnowledgeManager::provider())),
      installedKnowledge_(DeviceKnowledgeManager::sharedInstance().install(knowledge_)),
      registry_(DeviceDescriptionsStorageManager::makeProcessRegistry(settings_, knowledge_)),
      service_(std::make_unique<DeviceStatsService>(DeviceStatsService::Options{
          .host = {.identityResolver = std::make_shared<SyncedPreferencesIdentityResolver>(registry_)},
          .onInvalidated = std::move(options.onInvalidated),
          .onIdle = std::move(options.onIdle)})) {
    DeviceKnowledgeManager::catalogueMobileDeviceClasses();
}

StatsServiceRuntime::~StatsServiceRuntime() { stop(); }

void StatsServiceRuntime::start() { service_->activate(); }

void StatsServiceRuntime::stop() {
    // A null service_ means an earlier stop() has run, as when main stops the runtime and the
    // destructor follows.
    if (!service_) return;
    service_->invalidate();
    service_.reset();
    registry_.reset();
    installedKnowledge_.reset();
    knowledge_.reset();
    settings_.reset();
    threads_.stop();
}

} // namespace WexStats
