#pragma once

// The parsed form of the iCloud key-value store's external-change
// notification: why it changed and which keys.

#include "WexFoundation/Base.hpp"
#include "WexBase/Value.hpp"

#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

struct KVSNotificationData {
    // The positions are the platform's change-reason numbers.
    enum class Event { serverChange = 0, initialSync = 1, quotaViolation = 2, accountChange = 3 };

    Event event;
    std::vector<std::string> changedKeys;

    // Nothing without user info, or when the reason is absent, not an integer
    // or outside 0 to 3; changed keys that are absent or not an array of text
    // read as none.
    static std::optional<KVSNotificationData> parse(const std::optional<Value::Dictionary>& userInfo);

    friend bool operator==(const KVSNotificationData&, const KVSNotificationData&) = default;
};

// The case name: "serverChange", "initialSync", "quotaViolation", "accountChange".
std::string description(KVSNotificationData::Event event);

} // namespace WexFoundation
