#pragma once

// The device registry's records at one moment, indexed for a run of lookups
// (an export or an import of battery alerts): a lookup costs a few map
// look-ups instead of a scan of every record.
//
// GUARANTEES
// - Answers as the registry's own lookups answered when the index was made:
//   the same first match in stored order for an identifier (own id, an id the
//   address index records for the record's address, or its claiming host)
//   and for address bytes.
// - Follows no later change: made for one run, then dropped.
// THREADS: immutable once made; any thread may read it.
//
//   const auto index = registry->makeLookupIndex();
//   for (const auto& configuration : list) use(index->deviceDescription(configuration.target()));

#include "WexFoundation/BatteryAlerts/BatteryAlertsMigrationTargetResolver.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace WexFoundation {

class DeviceDescriptionsIndex final : public BatteryAlertsMigrationTargetResolver {
public:
    using IdentifiersForAddress = std::function<std::set<std::string>(const Data& address)>;

    using NameMap = std::map<std::string, std::string>;

    // Over the records, with the identifiers the registry's address index
    // records for each record's address (asked once per address) and the
    // custom names by identifier.
    DeviceDescriptionsIndex(std::shared_ptr<const std::vector<DeviceDescription>> records,
                            const IdentifiersForAddress& identifiersForAddress,
                            std::shared_ptr<const NameMap> customNames = std::make_shared<const NameMap>());

    // As DeviceDescriptionsStorageManager's lookups of the same names; the
    // identifiers of a record the index handed out (the address index is
    // asked only for the records' addresses).
    std::optional<DeviceDescription> fetch(const std::string& id, const std::optional<Data>& address) const;
    std::optional<DeviceDescription> fetch(const Data& address) const;
    std::set<std::string> alternateIDs(const DeviceDescription& description) const;
    std::set<std::string> allIdentifiers(const DeviceDescription& description) const;
    std::optional<std::string> customName(const std::string& id, const std::optional<Data>& address) const;
    std::string displayName(const DeviceDescription& description) const;

    // As the registry resolves battery-alert targets.
    std::optional<ModernBatteryAlertConfiguration::Target> target(const std::string& id) const override;
    std::optional<DeviceDescription> deviceDescription(
        const ModernBatteryAlertConfiguration::Target& target) const override;

private:
    std::optional<std::size_t> positionOf(const std::string& id) const;
    std::optional<std::size_t> positionOf(const Data& address) const;

    std::shared_ptr<const std::vector<DeviceDescription>> records_;
    // The first record each identifier matches, and each address's.
    std::unordered_map<std::string, std::size_t> byIdentifier_;
    std::map<Data, std::size_t> byAddress_;
    // What the address index recorded for the records' addresses.
    std::map<Data, std::set<std::string>> recordedIdentifiers_;
    std::shared_ptr<const NameMap> customNames_;
};

} // namespace WexFoundation
