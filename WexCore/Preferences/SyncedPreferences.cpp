#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

namespace WexCore {

WexBase::SharedInstance<SyncedPreferences>& SyncedPreferences::sharedInstance() {
    static auto* const instance = new WexBase::SharedInstance<SyncedPreferences>([] {
        return std::make_shared<SyncedPreferences>(
            BatteryAlertConfigurationsPreference::make(WexFoundation::CompositeKeyValueStore::sharedWexloStore()),
            std::make_shared<RegistryBatteryAlertsTargetResolver>());
    });
    return *instance;
}

SyncedPreferences::SyncedPreferences(std::shared_ptr<BatteryAlertConfigurationsPreference> batteryAlertConfigurations,
                                     std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver)
    : batteryAlertConfigurations_(std::move(batteryAlertConfigurations)),
      batteryAlerts_(ModernBatteryAlertsStorage::make(batteryAlertConfigurations_, std::move(targetResolver))) {}

} // namespace WexCore
