#pragma once

// The desktop's notifications as the application's permission sees them:
// whether it may post, and asking for it; and posting one.
//
// GUARANTEES
// - Every call blocks (bus calls with a time-out): callers run them off the
//   main queue. A call that fails throws UserNotificationError.
// - A request's title and body are plain text: the centre escapes them for
//   a desktop that reads markup.
// - A request's actions are offered as buttons where the desktop shows
//   them; the response handler hears which one the user chose, on a thread
//   of the centre's, once per choice.
// - The statuses and options keep the raw values of the platform they stand
//   in for; provisional and ephemeral have no Linux counterpart and are never
//   answered here.

#include "WexBase/Error.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::usernotifications {

enum class AuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

struct AuthorizationOptions {
    std::uint32_t rawValue = 0;

    static constexpr std::uint32_t badge = 1;
    static constexpr std::uint32_t sound = 2;
    static constexpr std::uint32_t alert = 4;

    friend bool operator==(const AuthorizationOptions&, const AuthorizationOptions&) = default;
};

// Why asking or posting failed: its code, its description
// (errorDescription()) and, where the centre has them, a reason and a
// suggestion for whoever shows the failure.
class UserNotificationError : public WexBase::Error {
public:
    // The raw values are the codes a permission's failure carries.
    enum class Code : std::int64_t {
        // No session bus to ask.
        busUnavailable = 1,
        // The bus did not answer the question (an error reply, a time-out).
        callFailed = 2,
    };

    UserNotificationError(Code code, std::string description, std::optional<std::string> failureReason = std::nullopt,
                          std::optional<std::string> recoverySuggestion = std::nullopt)
        : WexBase::Error(std::move(description)), code_(code), failureReason_(std::move(failureReason)),
          recoverySuggestion_(std::move(recoverySuggestion)) {}

    Code errorCode() const { return code_; }
    const std::optional<std::string>& localizedFailureReason() const { return failureReason_; }
    const std::optional<std::string>& localizedRecoverySuggestion() const { return recoverySuggestion_; }

private:
    Code code_;
    std::optional<std::string> failureReason_;
    std::optional<std::string> recoverySuggestion_;
};

// A button of a notification: its identifier comes back in the response,
// its title (plain text) is what the user reads.
struct NotificationAction {
    std::string identifier;
    std::string title;

    friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// One notification to show.
struct NotificationRequest {
    // Plain text, both.
    std::string title;
    std::string body;
    // How long it stays: none, as long as the desktop keeps notifications;
    // zero, until the user closes it.
    std::optional<std::chrono::milliseconds> expiresAfter{};
    // Names the notification in its responses.
    std::string identifier{};
    std::vector<NotificationAction> actions{};

    friend bool operator==(const NotificationRequest&, const NotificationRequest&) = default;
};

// The user chose an action of a notification.
struct NotificationResponse {
    std::string requestIdentifier;
    std::string actionIdentifier;

    friend bool operator==(const NotificationResponse&, const NotificationResponse&) = default;
};

class UserNotificationCenter {
public:
    using ResponseHandler = std::function<void(const NotificationResponse&)>;

    virtual ~UserNotificationCenter() = default;
    // Never prompts.
    virtual AuthorizationStatus authorizationStatus() = 0;
    // Where the desktop has no prompt, checks that a notification service
    // can be reached; returns when asking worked, whatever the answer.
    // Throws UserNotificationError when it could not ask.
    virtual void requestAuthorization(AuthorizationOptions options) = 0;
    // Shows the notification; returns when the desktop took it. Throws
    // UserNotificationError when it did not.
    virtual void post(const NotificationRequest& request) = 0;
    // Replaces the handler of the responses to requests with actions; a
    // centre that hears no responses never calls it.
    virtual void setResponseHandler(ResponseHandler handler) { (void)handler; }
};

} // namespace platform::usernotifications
