#include "WexCore/BatteryAlerts/Legacy/LegacyMigrationLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexCore {

const platform::log::Logger& legacyMigrationLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "Pre25BatteryAlertsMigration");
    return logger;
}

} // namespace WexCore
