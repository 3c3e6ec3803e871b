#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"

#include "WexCore/BatteryAlerts/Pre25BatteryAlertsMigration.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <algorithm>
#include <chrono>
#include <string>

namespace WexCore {

using WexFoundation::Battery;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::BatteryAlertPresentation;
using WexFoundation::Date;
using WexFoundation::WCBluetoothAddress;

std::shared_ptr<ModernBatteryAlertsStorage> ModernBatteryAlertsStorage::make(
    std::shared_ptr<ModernBatteryAlertsStorageDataSource> dataSource,
    std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver, Options options) {
    auto migrations = options.migrations ? std::move(*options.migrations)
                                         : Migrations{std::make_shared<Pre25BatteryAlertsMigration>()};
    auto logger = options.logger ? std::move(*options.logger) : CoreDiskLog::batteryAlertsWexCore();
    return std::shared_ptr<ModernBatteryAlertsStorage>(
        new ModernBatteryAlertsStorage(std::move(dataSource), std::move(targetResolver), options.integrityChecksEnabled,
                                       std::move(migrations), std::move(logger)));
}

ModernBatteryAlertsStorage::ModernBatteryAlertsStorage(
    std::shared_ptr<ModernBatteryAlertsStorageDataSource> dataSource,
    std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver, bool integrityChecksEnabled,
    Migrations migrations, WexFoundation::DiskLog logger)
    : logger_(std::move(logger)), migrations_(std::move(migrations)), dataSource_(std::move(dataSource)),
      targetResolver_(std::move(targetResolver)), integrityChecksEnabled_(integrityChecksEnabled) {}

bool ModernBatteryAlertsStorage::isActivated() const {
    WexBase::UnfairLockGuard guard(lock_);
    return activated_;
}

// MARK: - Which entry

std::optional<std::size_t> ModernBatteryAlertsStorage::indexOfMatch(const Configurations& configurations,
                                                                    const Target& target) {
    std::optional<std::size_t> best;
    for (std::size_t index = 0; index < configurations.size(); ++index) {
        if (!matches(configurations[index].target(), target)) continue;
        // Strictly newer only: among equal dates the earlier entry stays.
        if (!best || configurations[*best].updatedAt() < configurations[index].updatedAt()) best = index;
    }
    return best;
}

// MARK: - Reading

std::optional<ModernBatteryAlertsStorage::Configuration> ModernBatteryAlertsStorage::existingConfiguration(
    const Target& target) {
    std::uint64_t generation = 0;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto cached = lookupCache_.find(target); cached != lookupCache_.end()) {
            return cached->second.configured;
        }
        generation = cacheGeneration_;
    }
    const Configurations configurations = dataSource_->batteryAlertConfigurations();
    std::optional<Configuration> result;
    if (const auto index = indexOfMatch(configurations, target)) result = configurations[*index];
    WexBase::UnfairLockGuard guard(lock_);
    if (generation == cacheGeneration_) lookupCache_.insert_or_assign(target, LookupCacheEntry{result});
    return result;
}

void ModernBatteryAlertsStorage::emptyLookupCache() {
    WexBase::UnfairLockGuard guard(lock_);
    lookupCache_.clear();
    ++cacheGeneration_;
}

// MARK: - Writing

void ModernBatteryAlertsStorage::setAllConfigurations(const Configurations& configurations) {
    dataSource_->setBatteryAlertConfigurations(configurations);
    emptyLookupCache();
}

std::optional<ModernBatteryAlertsStorage::Update> ModernBatteryAlertsStorage::storeInto(
    Configurations& configurations, const Configuration& configuration, MatchingTargets* index,
    std::vector<std::string>& lines) {
    const Target& newTarget = configuration.target();
    const auto position = index ? index->indexOfMatch(configurations, newTarget) : indexOfMatch(configurations, newTarget);
    if (!position) {
        configurations.push_back(configuration);
        if (index) index->add(configurations.size() - 1, newTarget);
        lines.push_back("Saved new battery alert configuration for " + newTarget.description());
        return std::nullopt;
    }
    const Configuration& existing = configurations[*position];
    if (configuration.updatedAt() < existing.updatedAt()) {
        // Another writer stored a later edit meanwhile: the newer one stays.
        lines.push_back("Kept the newer stored battery alert configuration for " + newTarget.description());
        return std::nullopt;
    }
    Configuration value = configuration;
    if (existing.target().identifiers() != newTarget.identifiers()) {
        lines.push_back("Merging targets: " + existing.target().description() + " -> " + newTarget.description());
        value.setTarget(newTarget.merged(existing.target()));
    }
    // A valid stored address is not given up for "no address".
    const auto& invalid = WCBluetoothAddress::invalid();
    if (value.target().address() == invalid && existing.target().address() != invalid) {
        value.setTarget(Target(value.target().identifiers(), existing.target().address()));
    }
    Update update{existing, value};
    if (index) index->add(*position, value.target());
    configurations[*position] = std::move(value);
    lines.push_back("Updated battery alert configuration for " + newTarget.description());
    return update;
}

void ModernBatteryAlertsStorage::store(const Configuration& configuration) { storeAll({configuration}); }

void ModernBatteryAlertsStorage::storeAll(const Configurations& stored) {
    if (stored.empty()) return;
    std::vector<Update> updates;
    std::vector<std::string> lines;
    bool changed = false;
    dataSource_->modifyBatteryAlertConfigurations([&](Configurations& configurations) {
        updates.clear();
        lines.clear();
        changed = false;
        // One configuration is matched by a scan; many through an index of the list.
        std::optional<MatchingTargets> index;
        if (stored.size() > 1) index.emplace(configurations);
        for (const auto& configuration : stored) {
            const auto before = configurations.size();
            auto update = storeInto(configurations, configuration, index ? &*index : nullptr, lines);
            changed = changed || update || configurations.size() != before;
            if (update) updates.push_back(std::move(*update));
        }
        return changed;
    });
    for (const auto& line : lines) logger_.log(line);
    for (auto& update : updates) publish(std::move(update));
    emptyLookupCache();
}

void ModernBatteryAlertsStorage::deleteConfigurationsMatching(const Target& target) {
    std::size_t removed = 0;
    dataSource_->modifyBatteryAlertConfigurations([&](Configurations& configurations) {
        removed = std::erase_if(configurations, [&](const Configuration& stored) { return matches(stored.target(), target); });
        return removed > 0;
    });
    if (removed > 0) emptyLookupCache();
}

// MARK: - Updates

void ModernBatteryAlertsStorage::setConfigurationUpdated(UpdateCallback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    configurationUpdated_ = callback ? std::make_shared<UpdateCallback>(std::move(callback)) : nullptr;
}

void ModernBatteryAlertsStorage::publish(Update update) {
    std::shared_ptr<WexFoundation::CoalescingExecutor<Update>> executor;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (!configurationUpdateExecutor_) {
            std::weak_ptr<ModernBatteryAlertsStorage> weak = weak_from_this();
            configurationUpdateExecutor_ = std::make_shared<WexFoundation::CoalescingExecutor<Update>>(
                platform::dispatch::mainQueue(), std::chrono::seconds(5), std::chrono::seconds(10),
                // The newer pair wins whole, its oldValue included.
                [](Update, Update next) { return next; },
                [weak](Update latest) {
                    const auto self = weak.lock();
                    if (!self) return;
                    std::shared_ptr<UpdateCallback> callback;
                    {
                        WexBase::UnfairLockGuard guard(self->lock_);
                        callback = self->configurationUpdated_;
                    }
                    if (callback) (*callback)(latest.oldValue, latest.newValue);
                });
        }
        executor = configurationUpdateExecutor_;
    }
    executor->execute(std::move(update));
}

// MARK: - Defaults and checks

ModernBatteryAlertsStorage::Configuration ModernBatteryAlertsStorage::makeDefaultConfiguration(
    const WexFoundation::BatteryAlertCapability& capability, const std::set<Battery::Position>& parts,
    const Target& target) {
    Configuration::AlertMap lowBatteryAlerts;
    if (capability.lowBattery) {
        const double value = capability.lowBattery->defaultValue.value();
        if (parts.contains(Battery::Position::chargingCase)) {
            lowBatteryAlerts.emplace(Battery::Position::chargingCase, BatteryAlertPartDefinition(value, false, Date::now()));
            lowBatteryAlerts.emplace(Battery::Position::leftBud, BatteryAlertPartDefinition(value, false, Date::now()));
        } else {
            lowBatteryAlerts.emplace(Battery::Position::main, BatteryAlertPartDefinition(value, false, Date::now()));
        }
    }
    Configuration::AlertMap chargedAlerts;
    if (capability.charged) {
        chargedAlerts.emplace(Battery::Position::main,
                              BatteryAlertPartDefinition(capability.charged->defaultValue.value(), false, Date::now()));
    }
    return Configuration(target, std::move(chargedAlerts), std::move(lowBatteryAlerts),
                         BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
}

bool ModernBatteryAlertsStorage::anyEnabled(const Configuration::AlertMap& alerts) {
    return std::any_of(alerts.begin(), alerts.end(), [](const auto& entry) { return entry.second.isEnabled(); });
}

// MARK: - Activation

void ModernBatteryAlertsStorage::activate() {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (activated_) return;
        activated_ = true;
    }
    runMigrations();
    std::weak_ptr<ModernBatteryAlertsStorage> weak = weak_from_this();
    auto observation = dataSource_->observeBatteryAlertConfigurations([weak] {
        if (const auto self = weak.lock()) self->emptyLookupCache();
    });
    WexBase::UnfairLockGuard guard(lock_);
    configurationsObservation_ = std::move(observation);
}

void ModernBatteryAlertsStorage::runMigrations() {
    const bool anyNeedsToRun = std::any_of(migrations_.begin(), migrations_.end(),
                                           [](const auto& migration) { return migration->needsToRun(); });
    if (!anyNeedsToRun) return;
    if (!dataSource_->batteryAlertConfigurations().empty() &&
        std::none_of(migrations_.begin(), migrations_.end(), [](const auto& migration) { return migration->isResuming(); })) {
        logger_.log("Skipping legacy migration because there are already modern configurations registered");
        return;
    }
    for (const auto& migration : migrations_) {
        if (!migration->needsToRun()) continue;
        logger_.log("Running migration: " + migration->name());
        Configurations migrated;
        try {
            migrated = migration->run(*targetResolver_);
        } catch (const std::exception& error) {
            const auto* described = dynamic_cast<const WexFoundation::Error*>(&error);
            logger_.errorLog("Error running migration " + migration->name() + ". " +
                             (described ? described->errorDescription() : std::string(error.what())));
            continue;
        }
        if (!migrated.empty()) {
            logger_.log("Merging migrated configurations with " + std::to_string(migrated.size()) + " configuration(s)");
            dataSource_->modifyBatteryAlertConfigurations([&](Configurations& configurations) {
                // Targets that already have a configuration keep it: a run
                // that finishes an earlier one brings only what is missing.
                const std::size_t before = configurations.size();
                for (const auto& configuration : migrated) {
                    const bool known = std::any_of(configurations.begin(), configurations.begin() + static_cast<std::ptrdiff_t>(before),
                                                   [&](const Configuration& stored) {
                                                       return matches(stored.target(), configuration.target());
                                                   });
                    if (!known) configurations.push_back(configuration);
                }
                return configurations.size() != before;
            });
            emptyLookupCache();
        }
        migration->didStore();
    }
}

} // namespace WexCore
