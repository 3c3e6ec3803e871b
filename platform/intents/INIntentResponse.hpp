#pragma once

// The base of every intent's response: its output properties stored by name,
// its code (any integer: the typed classes read it as their code enumeration)
// and an optional user activity.
//
// Keyed form: {"class": "...", "properties": {...}, "userActivity":
// {"activityType": "...", "userInfo": {...}}}. It carries no code: a decoded
// response starts at code 0, since the response classes read no code of
// their own, so whoever carries a response across processes carries its code
// beside it.

#include "platform/intents/DynamicPropertyObject.hpp"
#include "platform/intents/UserActivity.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace platform::intents {

class ClassRegistry;

class INIntentResponse : public DynamicPropertyObject {
public:
    // The shared codes every response's code enumeration holds.
    static constexpr std::int64_t codeUnspecified = 0;
    static constexpr std::int64_t codeReady = 1;
    static constexpr std::int64_t codeSuccess = 4;
    static constexpr std::int64_t codeFailure = 5;

    std::int64_t rawCode() const { return code_; }
    // Stores any integer unchecked.
    void setRawCode(std::int64_t code) { code_ = code; }

    const std::optional<UserActivity>& userActivity() const { return userActivity_; }
    void setUserActivity(std::optional<UserActivity> activity) { userActivity_ = std::move(activity); }

    WexBase::Value encode() const;
    static std::shared_ptr<INIntentResponse> decode(const WexBase::Value& value, const ClassRegistry& registry);

private:
    std::int64_t code_ = 0;
    std::optional<UserActivity> userActivity_;
};

} // namespace platform::intents
