#pragma once

// A request to read the companions (Watches) of one paired iPhone, and why it
// was made. The refresh task coordinator folds a newer request into the one
// still waiting for the same parent with merged(); it names these types as
// its own (MobileDeviceRefreshTaskCoordinator::CompanionRequest ...).

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace WexIMDClient {

// Raw values are the case names. Priority: userInitiated 3, targeted 2,
// fullRefresh 1, scheduled 0.
enum class CompanionTrigger { scheduled, fullRefresh, userInitiated, targeted };

int priority(CompanionTrigger trigger);

struct CompanionRequest {
    // The iPhone whose companions are read.
    MobileDevice parent;
    // The companions to read; empty: every companion of the parent.
    std::set<std::string> companionIdentifiers{};
    // A full read rather than a battery-only read.
    bool forceFullRead = false;
    bool bypassRefreshInterval = false;
    CompanionTrigger trigger = CompanionTrigger::scheduled;

    // This waiting request with a newer one folded in: the newer parent;
    // every companion when either asks for every one, else both sets; either
    // request's full read and interval bypass; the newer trigger only when its
    // priority is higher. Changes neither request.
    CompanionRequest merged(const CompanionRequest& newer) const;

    friend bool operator==(const CompanionRequest&, const CompanionRequest&) = default;
};

} // namespace WexIMDClient

template <>
struct WexFoundation::EnumTraits<WexIMDClient::CompanionTrigger> {
    using T = WexIMDClient::CompanionTrigger;
    static constexpr std::string_view typeName = "CompanionTrigger";
    static constexpr EnumCase<T, std::string_view> cases[] = {{T::scheduled, "scheduled", "scheduled"},
                                                              {T::fullRefresh, "fullRefresh", "fullRefresh"},
                                                              {T::userInitiated, "userInitiated", "userInitiated"},
                                                              {T::targeted, "targeted", "targeted"}};
};

template <>
struct std::hash<WexIMDClient::CompanionTrigger> {
    // The raw value's text.
    std::size_t operator()(WexIMDClient::CompanionTrigger trigger) const noexcept {
        return std::hash<std::string_view>{}(WexFoundation::rawValue(trigger));
    }
};
