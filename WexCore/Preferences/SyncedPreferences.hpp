#pragma once

// The process's synced preferences, as far as the battery alerts need them:
// the preference "batteryAlertConfigurations" (settings key "ba") and the
// battery-alert storage made over it with the device registry as its target
// resolver. The full typed preferences grow here.
//
//   auto storage = SyncedPreferences::shared()->batteryAlerts();

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/BatteryAlertConfigurationsPreference.hpp"

#include "WexBase/SharedInstance.hpp"

#include <memory>

namespace WexCore {

class SyncedPreferences {
public:
    // The process's preferences over the shared settings store, made on
    // first use; tests override sharedInstance().
    static std::shared_ptr<SyncedPreferences> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<SyncedPreferences>& sharedInstance();

    SyncedPreferences(std::shared_ptr<BatteryAlertConfigurationsPreference> batteryAlertConfigurations,
                      std::shared_ptr<WexFoundation::BatteryAlertsMigrationTargetResolver> targetResolver);

    const std::shared_ptr<BatteryAlertConfigurationsPreference>& batteryAlertConfigurations() const {
        return batteryAlertConfigurations_;
    }
    // Integrity checks on.
    const std::shared_ptr<ModernBatteryAlertsStorage>& batteryAlerts() const { return batteryAlerts_; }

private:
    std::shared_ptr<BatteryAlertConfigurationsPreference> batteryAlertConfigurations_;
    std::shared_ptr<ModernBatteryAlertsStorage> batteryAlerts_;
};

} // namespace WexCore
