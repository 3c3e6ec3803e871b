#pragma once

// The root of the legacy battery-alert property list, and its conversion
// into current configurations.
//
// READING is tolerant below the root: the records of "configurations" (a
// dictionary), of "modernConfigurations" in its array form (alternating a
// unified identifier {"uuid", "address"?} and a record) and of
// "modernConfigurations" as a dictionary are put into one map by device
// identifier, each later source replacing an earlier entry. A record that
// does not read is logged and left out alone; its neighbours are kept. The
// version reads as 2 whatever the file holds. Only a root that is not a
// property list dictionary (XML or binary; JSON is not a property list
// here) fails.
// WRITING gives "version", then the map under "modernConfigurations" and
// again under "configurations", as earlier releases wrote it.

#include "WexCore/BatteryAlerts/Legacy/LegacyBatteryAlertConfigurationForMigrationOnly.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"
#include "WexFoundation/BatteryAlerts/ModernBatteryAlertConfiguration.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace WexCore {

struct BatteryAlertStorageContainerForMigrationOnly {
    std::int64_t version = 2;
    std::map<std::string, LegacyBatteryAlertConfigurationForMigrationOnly> modernConfigurations;

    // Throws ValueFormatError for bytes that are not a property list, and
    // DecodingError for a root that is not a dictionary.
    static BatteryAlertStorageContainerForMigrationOnly fromPropertyList(const WexFoundation::Data& bytes);
    WexFoundation::Data propertyList(WexBase::PropertyListFormat format) const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static BatteryAlertStorageContainerForMigrationOnly decode(WexFoundation::Coding::KeyedDecoder& decoder);
};

// What the conversion made, and the identifiers the resolver did not know.
struct LegacyBatteryAlertConversion {
    std::vector<WexFoundation::ModernBatteryAlertConfiguration> configurations;
    std::vector<std::string> unresolvedIDs;
};

// One configuration per record whose identifier the resolver knows (its
// target, updatedAt and every definition's date now, values, switches and
// styles carried over, an absent style as macOS); an unknown identifier is
// logged at the error level and listed. Calls the resolver once per entry.
LegacyBatteryAlertConversion convertLegacyConfigurations(
    const std::map<std::string, LegacyBatteryAlertConfigurationForMigrationOnly>& legacy,
    const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver);

// The configurations of convertLegacyConfigurations().
std::vector<WexFoundation::ModernBatteryAlertConfiguration> makeModernConfigurations(
    const std::map<std::string, LegacyBatteryAlertConfigurationForMigrationOnly>& legacy,
    const WexFoundation::BatteryAlertsMigrationTargetResolver& resolver);

} // namespace WexCore
