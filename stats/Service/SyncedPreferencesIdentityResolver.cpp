#include "stats/Service/SyncedPreferencesIdentityResolver.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <stdexcept>

namespace WexStats {

SyncedPreferencesIdentityResolver::SyncedPreferencesIdentityResolver(
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : registry_(std::move(registry)) {
    if (!registry_) throw std::invalid_argument("SyncedPreferencesIdentityResolver needs the device registry");
}

std::optional<StatsDeviceIdentityResolving::Identity>
SyncedPreferencesIdentityResolver::resolveIdentity(const std::string& identifier) {
    const auto description = registry_->fetch(identifier, std::nullopt);
    if (!description) return std::nullopt;
    return Identity{.canonicalID = description->id, .identifiers = registry_->allIdentifiers(*description)};
}

} // namespace WexStats
