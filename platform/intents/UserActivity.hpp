#pragma once

// What a response may hand on so that the application continues the work:
// an activity type and the information it needs.

#include "WexBase/Value.hpp"

#include <string>

namespace platform::intents {

struct UserActivity {
    std::string activityType;
    WexBase::Value::Dictionary userInfo{};

    friend bool operator==(const UserActivity&, const UserActivity&) = default;
};

} // namespace platform::intents
