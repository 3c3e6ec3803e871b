#pragma once

// The statistics store's view of the device registry: a device's canonical
// identifier and every identifier it is known under, from the registry's
// fetch(id, none). The registry's lookups are thread-safe, so the resolver
// runs on the store's calling thread and never waits for the main queue.
// Holds no state of its own.

#include "stats/Store/StatsDeviceIdentityResolving.hpp"

#include <memory>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexStats {

class SyncedPreferencesIdentityResolver : public StatsDeviceIdentityResolving {
public:
    // Over the process's device registry. Throws std::invalid_argument when it is null.
    explicit SyncedPreferencesIdentityResolver(std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);

    std::optional<Identity> resolveIdentity(const std::string& identifier) override;

private:
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
};

} // namespace WexStats
