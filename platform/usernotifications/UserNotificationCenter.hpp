#pragma once

// The desktop's notifications as the application's permission sees them:
// whether it may post, and asking for it; and posting one.
//
// GUARANTEES
// - Every call blocks (bus calls with a time-out): callers run them off the
//   main queue.
// - A request's title and body are plain text: the centre escapes them for
//   a desktop that reads markup.
// - The statuses and options keep the raw values of the platform they stand
//   in for; provisional and ephemeral have no Linux counterpart and are never
//   answered here.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::usernotifications {

enum class AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

struct AuthorizationOptions {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t badge = 1;
    static constexpr std::uint32_t sound = 2;
    static constexpr std::uint32_t alert = 4;

    friend bool operator==(const AuthorizationOptions&, const AuthorizationOptions&) = default;
};

// Why asking failed.
struct UserNotificationError {
    // The raw values are the codes a permission's failure carries.
    enum class Code : std::int64_t {
        // No session bus to ask.
        busUnavailable = 1,
        // The bus did not answer the question (an error reply, a time-out).
        callFailed = 2,
    };
    Code code = Code::callFailed;
    std::string localizedDescription{};
    std::optional<std::string> localizedFailureReason{};
    std::optional<std::string> localizedRecoverySuggestion{};
};

// One notification to show.
struct NotificationRequest {
    // Plain text, both.
    std::string title;
    std::string body;
    // How long it stays: none, as long as the desktop keeps notifications;
    // zero, until the user closes it.
    std::optional<std::chrono::milliseconds> expiresAfter{};

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

class UserNotificationCenter {
public:
    virtual ~UserNotificationCenter() = default;
    // Never prompts.
    virtual AuthorizationStatus authorizationStatus() = 0;
    // Where the desktop has no prompt, checks that a notification service
    // can be reached; none when asking worked, whatever the answer.
    virtual std::optional<UserNotificationError> requestAuthorization(AuthorizationOptions options) = 0;
    // Shows the notification; none when the desktop took it.
    virtual std::optional<UserNotificationError> post(const NotificationRequest& request) = 0;
};

} // namespace platform::usernotifications
