#pragma once

// Where the statistics store learns a device's other identifiers: given one
// identifier, the device's canonical identifier and every identifier known
// for it, or nothing for an unknown identifier. Never throws. The store calls
// it outside its queue and outside any transaction, so it may block.

#include <optional>
#include <set>
#include <string>

namespace WexStats {

class StatsDeviceIdentityResolving {
public:
    struct Identity {
        std::string canonicalID;
        std::set<std::string> identifiers;
    };

    virtual ~StatsDeviceIdentityResolving() = default;
    virtual std::optional<Identity> resolveIdentity(const std::string& identifier) = 0;
};

} // namespace WexStats
