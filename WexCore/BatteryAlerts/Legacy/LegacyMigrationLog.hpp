#pragma once

// The system log of the legacy battery-alert migration and conversion
// (category "Pre25BatteryAlertsMigration"); its lines reach no disk log.

#include "platform/log/Logger.hpp"

namespace WexCore {

const platform::log::Logger& legacyMigrationLogger();

} // namespace WexCore
