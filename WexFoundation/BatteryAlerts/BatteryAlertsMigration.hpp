#pragma once

// One way of bringing battery-alert configurations over from an older form
// of storage, run by the battery-alert storage when it is activated.
//
// ORDER: the storage asks needsToRun(); when it runs the migration it calls
// run(), writes what run() returned into its list and then calls
// didStore(). A migration records that it is done (and removes its old data)
// only in didStore(), so a process that ends before the list is written
// finds the old data still there and runs again.

#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include <string>
#include <vector>

namespace WexFoundation {

class BatteryAlertsMigration {
public:
    virtual ~BatteryAlertsMigration() = default;

    // The type's name, for log lines.
    virtual std::string name() const = 0;
    // True while the migration still has to run.
    virtual bool needsToRun() = 0;
    // True when an earlier run has already put part of its results into the
    // storage's list and has more to bring (data it could not place then): it
    // runs although the list is no longer empty, and the storage adds only
    // configurations for targets it has none for yet.
    virtual bool isResuming() { return false; }
    // The configurations made from the old data. Throws the error of reading
    // or decoding it; nothing is recorded then.
    virtual std::vector<ModernBatteryAlertConfiguration> run(const BatteryAlertsMigrationTargetResolver& resolver) = 0;
    // Called once the storage has written what run() returned.
    virtual void didStore() {}
};

} // namespace WexFoundation
