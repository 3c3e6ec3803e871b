/*
 * Translates between device identifiers and alert targets with two function templates, which run
 * either over the live registry or over an index of it. The registry and the index need no common
 * base, just matching fetch() and allIdentifiers() calls, so both resolvers give their answers by
 * the same rules. A change to the rules belongs in the templates, or the two would drift apart.
 */
#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexCore {

using WexFoundation::ModernBatteryAlertConfiguration;

namespace {

// The rules below, over the registry or over its index for a run.
template <class Lookups>
std::optional<ModernBatteryAlertConfiguration::Target> targetIn(const Lookups& lookups, const std::string& deviceID) {
    const auto description = lookups.fetch(deviceID, std::nullopt);
    if (!description) return std::nullopt;
    // The target is built from what allIdentifiers() gives for the record, not just from the
    // identifier that was asked for.
    return WexFoundation::batteryAlertTarget(*description, lookups.allIdentifiers(*description));
}

// The address goes first; an invalid address, or one without a record, falls through to the
// identifiers. Of these the first alone is tried: for "a" and "b", a record found just under "b"
// gives no result.
template <class Lookups>
std::optional<WexFoundation::DeviceDescription> descriptionIn(const Lookups& lookups,
                                                              const ModernBatteryAlertConfiguration::Target& target) {
    // By the address alone: an empty identifier would match a stored record
    // that has none, whatever its address.
    if (target.address() != WexFoundation::WCBluetoothAddress::invalid()) {
        if (auto found = lookups.fetch(target.address().dataRepresentation())) return found;
    }
    // Dereferencing begin() of an empty collection is undefined, so this test has to come first.
    if (target.identifiers().empty()) return std::nullopt;
    return lookups.fetch(*target.identifiers().begin(), std::nullopt);
}

// The same resolver over an index of the registry, for one run of lookups.
class IndexedResolver final : public WexFoundation::BatteryAlertsMigrationTargetResolver {
public:
    explicit IndexedResolver(std::shared_ptr<const WexFoundation::DeviceDescriptionsIndex> index)
        : index_(std::move(index)) {}
    std::optional<ModernBatteryAlertConfiguration::Target> target(const std::string& deviceID) const override {
        return targetIn(*index_, deviceID);
    }
    std::optional<WexFoundation::DeviceDescription> deviceDescription(
        const ModernBatteryAlertConfiguration::Target& target) const override {
        return descriptionIn(*index_, target);
    }

private:
    const std::shared_ptr<const WexFoundation::DeviceDescriptionsIndex> index_;
};

} // namespace

RegistryBatteryAlertsTargetResolver::RegistryBatteryAlertsTargetResolver(
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : registry_(std::move(registry)) {}

std::optional<ModernBatteryAlertConfiguration::Target> RegistryBatteryAlertsTargetResolver::target(
    const std::string& deviceID) const {
    return targetIn(*registry_, deviceID);
}

std::optional<WexFoundation::DeviceDescription> RegistryBatteryAlertsTargetResolver::deviceDescription(
    const ModernBatteryAlertConfiguration::Target& target) const {
    return descriptionIn(*registry_, target);
}

// Each call builds a new index, so a caller should take one resolver and keep it for the whole
// run. Later registry changes call for a new one.
std::shared_ptr<const WexFoundation::BatteryAlertsMigrationTargetResolver>
RegistryBatteryAlertsTargetResolver::indexedForRun() const {
    return std::make_shared<const IndexedResolver>(registry_->makeLookupIndex());
}

} // namespace WexCore
