#pragma once

// The one place where the user's battery-alert configurations are kept: one
// ModernBatteryAlertConfiguration per device, in a list that the data source
// (the synced preferences) stores and shares with every process.
//
// WHICH ENTRY: when several stored configurations match a device, the
// lookup, store() and deleteConfigurationsMatching() agree on the one with
// the newest updatedAt (the earliest in stored order among equal dates);
// deleteConfigurationsMatching() removes every match.
// WRITES: store(), storeAll() and deleteConfigurationsMatching() read, change and write the list
// through the data source's modify operation, so edits of other processes
// made meanwhile are kept; store() keeps a stored configuration that is
// newer than the one handed in.
// LOOKUP CACHE: existingConfiguration() answers repeated lookups of a target
// from a cache, emptied by every store() and effective delete and, once
// activated, by every change of the list (whoever made it).
// UPDATES: each replacement or merge made by store() is announced through
// configurationUpdated, coalesced on the main queue: at most one call per
// burst, 5 s after its last update and at most 10 s after its first,
// carrying the burst's last pair.
// THREADS: every operation may be called from any thread; the change
// handler and the update action hold the storage weakly.
//
//   auto storage = preferences->batteryAlerts();
//   storage->activate();
//   auto configuration = storage->configuration(batteryAlertTarget(device, *registry), capability, parts);
//   updateLowBatteryDefinition(configuration, definition, Battery::Position::leftBud);
//   storage->store(configuration);

#include "WexCore/BatteryAlerts/BatteryAlertTargetMatching.hpp"
#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorageDataSource.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Knowledge/BatteryAlertCapability.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsMigration.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"
#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace WexCore {

class ModernBatteryAlertsStorage : public std::enable_shared_from_this<ModernBatteryAlertsStorage> {
public:
    using Configuration = WexFoundation::ModernBatteryAlertConfiguration;
    using Configurations = std::vector<Configuration>;
    using Target = Configuration::Target;
    using Migrations = std::vector<std::shared_ptr<WexFoundation::BatteryAlertsMigration>>;
    using UpdateCallback = std::function<void(const Configuration& oldValue, const Configuration& newValue)>;

    // An old and a new configuration of one replacement or merge.
    struct Update {
        Configuration oldValue;
        Configuration newValue;
    };

    // Whether a target has a configuration, as the lookup cache keeps it.
    struct LookupCacheEntry {
        std::optional<Configuration> configured; // nullopt: notConfigured
        friend bool operator==(const LookupCacheEntry&, const LookupCacheEntry&) = default;
    };

    struct Options {
        bool integrityChecksEnabled = true;
        // What activate() migrates; the legacy migration
        // (Pre25BatteryAlertsMigration) when absent.
        std::optional<Migrations> migrations{};
        // Where the storage logs; the core log's "BatteryAlerts" category
        // (CoreDiskLog::batteryAlertsWexCore()) when absent.
        std::optional<WexFoundation::DiskLog> logger{};
    };

    // Reads nothing, migrates nothing and subscribes to nothing yet.
    static std::shared_ptr<ModernBatteryAlertsStorage> make(
        std::shared_ptr<ModernBatteryAlertsStorageDataSource> dataSource,
        std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver, Options options);
    static std::shared_ptr<ModernBatteryAlertsStorage> make(
        std::shared_ptr<ModernBatteryAlertsStorageDataSource> dataSource,
        std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver) {
        return make(std::move(dataSource), std::move(targetResolver), Options{});
    }

    const std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver>& targetResolver() const {
        return targetResolver_;
    }
    // The target resolver for a run of lookups (an export, an import): its
    // index when it offers one (indexedForRun()), else itself.
    std::shared_ptr<const WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolverForRun() const {
        if (auto indexed = targetResolver_->indexedForRun()) return indexed;
        return targetResolver_;
    }
    bool integrityChecksEnabled() const { return integrityChecksEnabled_; }
    const WexFoundation::DiskLog& logger() const { return logger_; }
    const Migrations& migrations() const { return migrations_; }
    bool isActivated() const;

    // Runs the migrations (only while the list is empty, or to finish one
    // that stored part of its data earlier) and subscribes to changes of the
    // list. Only the first call does anything.
    void activate();

    // The list as stored, neither sorted nor cached; setting replaces it whole.
    Configurations allConfigurations() const { return dataSource_->batteryAlertConfigurations(); }
    void setAllConfigurations(const Configurations& configurations);

    // Adds the configuration, or replaces or merges the stored one it matches.
    void store(const Configuration& configuration);
    // store() of each configuration in order, in one change of the list
    // (an import's many configurations are matched through an index).
    void storeAll(const Configurations& configurations);

    std::optional<Configuration> existingConfiguration(const Target& target);

    // A new configuration for the device with every alert off: low-battery
    // alerts on chargingCase and leftBud for a device with a case, else on
    // main; a charged alert on main. Reads and changes nothing stored.
    static Configuration makeDefaultConfiguration(const WexFoundation::BatteryAlertCapability& capability,
                                                  const std::set<WexFoundation::Battery::Position>& parts,
                                                  const Target& target);

    // The stored configuration, else the default one; stores nothing.
    Configuration configuration(const Target& target, const WexFoundation::BatteryAlertCapability& capability,
                                const std::set<WexFoundation::Battery::Position>& parts) {
        if (auto existing = existingConfiguration(target)) return std::move(*existing);
        return makeDefaultConfiguration(capability, parts, target);
    }

    bool hasEnabledLowBatteryAlerts(const Target& target) {
        const auto existing = existingConfiguration(target);
        return existing && anyEnabled(existing->lowBatteryAlerts());
    }
    bool hasEnabledChargedAlerts(const Target& target) {
        const auto existing = existingConfiguration(target);
        return existing && anyEnabled(existing->chargedAlerts());
    }
    bool hasAnyEnabledAlerts(const Target& target) {
        return hasEnabledLowBatteryAlerts(target) || hasEnabledChargedAlerts(target);
    }

    // Removes every stored configuration that matches the target (not only
    // the first: a lookup would otherwise find the next one); a target with
    // WCBluetoothAddress::invalid() matches by shared identifiers only.
    void deleteConfigurationsMatching(const Target& target);

    // Called on the main queue with the last update of each burst.
    void setConfigurationUpdated(UpdateCallback callback);

    // The index of the configuration the lookup, store() and delete agree
    // on for the target (newest updatedAt, earliest among equals), or none.
    static std::optional<std::size_t> indexOfMatch(const Configurations& configurations, const Target& target);

private:
    ModernBatteryAlertsStorage(std::shared_ptr<ModernBatteryAlertsStorageDataSource> dataSource,
                               std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver,
                               bool integrityChecksEnabled, Migrations migrations, WexFoundation::DiskLog logger);

    static bool anyEnabled(const Configuration::AlertMap& alerts);
    // store()'s change of the list for one configuration; the update it
    // makes of a stored one, if any. index, when given, is kept up to date.
    static std::optional<Update> storeInto(Configurations& configurations, const Configuration& configuration,
                                           MatchingTargets* index, std::vector<std::string>& lines);
    void runMigrations();
    void emptyLookupCache();
    void publish(Update update);

    const WexFoundation::DiskLog logger_;
    const Migrations migrations_;
    const std::shared_ptr<ModernBatteryAlertsStorageDataSource> dataSource_;
    const std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver_;
    const bool integrityChecksEnabled_;

    mutable WexBase::UnfairLock lock_;
    bool activated_ WEX_GUARDED_BY(lock_) = false;
    // The data source's change observation, set by activate().
    WexBase::Cancellable configurationsObservation_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<WexFoundation::CoalescingExecutor<Update>> configurationUpdateExecutor_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<UpdateCallback> configurationUpdated_ WEX_GUARDED_BY(lock_);
    std::unordered_map<Target, LookupCacheEntry> lookupCache_ WEX_GUARDED_BY(lock_);
    // Moves on each emptying, so a lookup that read the list before a change
    // does not put its stale answer into the emptied cache.
    std::uint64_t cacheGeneration_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace WexCore
