#include "Wexlo/Permissions/NotificationPermission.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "platform/dispatch/MainQueue.hpp"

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
    default: return PermissionStatus::undetermined();
    }
}

PermissionError NotificationPermission::requestError(const platform::usernotifications::UserNotificationError& error) {
    return PermissionError::make(permissionErrorDomain("Notification"), error.code,
                                 error.localizedFailureReason.value_or(error.localizedDescription),
                                 error.localizedRecoverySuggestion);
}

void NotificationPermission::fetchStatus(Completion completion) {
    worker_.async([self = shared_from_this(), completion = std::move(completion)] {
        platform::dispatch::postToMain(
            [status = status(self->center_->authorizationStatus()), completion] { completion(status); });
    });
}

void NotificationPermission::request(Completion completion) {
    worker_.async([self = shared_from_this(), completion = std::move(completion)] {
        if (const auto error = self->center_->requestAuthorization(self->options_)) {
            platform::dispatch::postToMain(
                [status = PermissionStatus::failure(requestError(*error)), completion] { completion(status); });
            return;
        }
        // Allowed or not, the answer is what the desktop says now.
        platform::dispatch::postToMain(
            [status = status(self->center_->authorizationStatus()), completion] { completion(status); });
    });
}

} // namespace Wexlo
