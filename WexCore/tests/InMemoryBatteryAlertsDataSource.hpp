#pragma once

// A battery-alert list held in memory, for tests and benchmarks that need
// no stored form (or a value no stored form keeps). Not thread-safe; its
// observers are never called.

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorageDataSource.hpp"

#include <functional>

class InMemoryBatteryAlertsDataSource : public WexCore::ModernBatteryAlertsStorageDataSource {
public:
    Configurations list;

    Configurations batteryAlertConfigurations() const override { return list; }
    void setBatteryAlertConfigurations(const Configurations& configurations) override { list = configurations; }
    void modifyBatteryAlertConfigurations(const Edit& edit) override { (void)edit(list); }
    WexBase::Cancellable observeBatteryAlertConfigurations(std::function<void()>) override { return {}; }
};
