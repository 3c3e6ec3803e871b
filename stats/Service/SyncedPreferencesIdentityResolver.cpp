#include "stats/Service/SyncedPreferencesIdentityResolver.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexStats {

SyncedPreferencesIdentityResolver::SyncedPreferencesIdentityResolver(
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : registry_(registry ? std::move(registry) : WexCore::SyncedPreferences::shared()->deviceDescriptions()) {}

std::optional<StatsDeviceIdentityResolving::Identity>
SyncedPreferencesIdentityResolver::resolveIdentity(const std::string& identifier) {
    if (!registry_) return std::nullopt;
    const auto description = registry_->fetch(identifier, std::nullopt);
    if (!description) return std::nullopt;
    return Identity{.canonicalID = description->id, .identifiers = registry_->allIdentifiers(*description)};
}

} // namespace WexStats
