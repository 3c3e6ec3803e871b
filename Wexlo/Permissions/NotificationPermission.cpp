/*
 * Reads and requests notification authorization through the desktop's notification centre. Both
 * operations pass a blocking read to answerOnMain(), which runs it on worker_ and completes on the
 * main queue. A request ends in the same status read as a fetch, unless the centre throws a
 * UserNotificationError, which is turned into a failure status.
 */
#include "Wexlo/Permissions/NotificationPermission.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Permissions/PermissionAnswer.hpp"


#include "wexlo/BuildSettings.hpp"

namespace Wexlo {

using platform::usernotifications::AuthorizationStatus;

NotificationPermission::NotificationPermission(
    std::shared_ptr<platform::usernotifications::UserNotificationCenter> center,
    platform::usernotifications::AuthorizationOptions options)
    : center_(std::move(center)), options_(options), worker_("NotificationPermission") {}

std::string NotificationPermission::desktopId() { return std::string(wexlo::build::vendorPrefix) + ".Wexlo"; }

std::string NotificationPermission::localizedName() const { return WexloStrings::loc_NotificationPermissionName(); }

std::string NotificationPermission::localizedDescription() const {
    return WexloStrings::loc_NotificationPermissionDescription();
}

PermissionStatus NotificationPermission::status(AuthorizationStatus authorization) {
    switch (authorization) {
    case AuthorizationStatus::authorized: return PermissionStatus::authorized();
    case AuthorizationStatus::denied: return PermissionStatus::denied();
    // Provisional and ephemeral authorization land here too, so a caller sees them as not yet
    // decided rather than as granted.
    default: return PermissionStatus::undetermined();
    }
}

PermissionError NotificationPermission::requestError(const platform::usernotifications::UserNotificationError& error) {
    // The reason falls back to the description, so the error carries a reason text either way; a
    // missing suggestion is passed on as missing.
    return PermissionError::make(permissionErrorDomain("Notification"), static_cast<std::int64_t>(error.errorCode()),
                                 error.localizedFailureReason().value_or(error.errorDescription()),
                                 error.localizedRecoverySuggestion());
}

void NotificationPermission::fetchStatus(Completion completion) {
    answerOnMain(worker_, [self = shared_from_this()] { return status(self->center_->authorizationStatus()); },
                 std::move(completion));
}

void NotificationPermission::request(Completion completion) {
    answerOnMain(
        worker_,
        [self = shared_from_this()] {
            // Caught inside the read because answerOnMain() posts the completion only after the
            // read returns: an exception leaving this lambda would skip the completion. Other
            // exception types are not handled here.
            try {
                self->center_->requestAuthorization(self->options_);
            } catch (const platform::usernotifications::UserNotificationError& error) {
                return PermissionStatus::failure(requestError(error));
            }
            // Allowed or not, the answer is what the desktop says now.
            return status(self->center_->authorizationStatus());
        },
        std::move(completion));
}

} // namespace Wexlo
