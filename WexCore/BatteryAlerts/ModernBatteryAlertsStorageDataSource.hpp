#pragma once

// Where the battery-alert storage keeps its list of configurations: the
// synced preferences in every process (the preference
// "batteryAlertConfigurations", settings key "ba").

#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <vector>

namespace WexCore {

class ModernBatteryAlertsStorageDataSource {
public:
    using Configurations = std::vector<WexFoundation::ModernBatteryAlertConfiguration>;
    // Changes the list in place; returns whether it changed it.
    using Edit = std::function<bool(Configurations&)>;

    virtual ~ModernBatteryAlertsStorageDataSource() = default;

    // The list as stored now, in its stored order.
    virtual Configurations batteryAlertConfigurations() const = 0;
    // Replaces the whole list.
    virtual void setBatteryAlertConfigurations(const Configurations& configurations) = 0;
    // Reads the list as stored now, lets edit change it and, when edit
    // returns true, writes it back. No other modification, in this process
    // or another, comes between the read and the write.
    virtual void modifyBatteryAlertConfigurations(const Edit& edit) = 0;
    // Calls handler after every change of the list, whoever made it, on the
    // thread that learns of the change, until the token ends.
    virtual WexBase::Cancellable observeBatteryAlertConfigurations(std::function<void()> handler) = 0;
};

} // namespace WexCore
