/*
 * Wraps each permission in a ManagedPermission and keeps one flag telling whether all required
 * ones are authorized. trackAggregate() computes the flag while subscribing to the statuses it
 * reads, and a change posts a task that runs it again with fresh subscriptions. needsAttention()
 * is separate: it fetches statuses one by one through askFrom() and reports whether one needs the
 * user.
 */
#include "Wexlo/Permissions/PermissionManagementController.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace Wexlo {

std::shared_ptr<PermissionManagementController> PermissionManagementController::make(
    std::vector<std::shared_ptr<Permission>> permissions) {
    std::shared_ptr<PermissionManagementController> controller(new PermissionManagementController(std::move(permissions)));
    // Tracking cannot start in the constructor: weak_from_this() yields an empty pointer until a
    // shared_ptr owns the object.
    controller->trackAggregate();
    return controller;
}

PermissionManagementController::PermissionManagementController(std::vector<std::shared_ptr<Permission>> permissions) {
    managed_.reserve(permissions.size());
    for (auto& permission : permissions) managed_.push_back(std::make_shared<ManagedPermission>(std::move(permission)));
}

std::vector<std::shared_ptr<Permission>> PermissionManagementController::permissions() const {
    return {managed_.begin(), managed_.end()};
}

WexBase::Cancellable PermissionManagementController::observeAllRequiredPermissionsGranted(
    std::function<void(const bool&)> observer) const {
    return aggregateChanges_.sink(std::move(observer));
}

void PermissionManagementController::trackAggregate() {
    // Drops the subscriptions of the previous pass, so that each status read has one and a change
    // does not post several tasks.
    observed_.clear();
    const std::weak_ptr<PermissionManagementController> weak = weak_from_this();
    const auto reschedule = [weak](const PermissionStatus&) {
        // A change re-arms the tracking in a task of its own; the controller
        // may be gone by then.
        platform::dispatch::postToMain(weak, [](PermissionManagementController& self) { self.trackAggregate(); });
    };
    bool granted = true;
    for (const auto& permission : managed_) {
        if (!permission->requirement().isRequired()) continue;
        observed_.push_back(permission->observeCurrentStatus(reschedule));
        if (!permission->currentStatus().isAuthorized()) {
            granted = false;
            // One unauthorized status settles the result, so later ones are neither read nor
            // observed. With required statuses authorized, denied, authorized, the first two are
            // observed; once the second is granted, the next pass reaches the third.
            break;
        }
    }
    // Observers hear only of a changed value; a pass that ends with the same result just renews
    // the subscriptions.
    if (granted != allRequiredGranted_) {
        allRequiredGranted_ = granted;
        aggregateChanges_.send(granted);
    }
}

void PermissionManagementController::needsAttention(bool includeUndeterminedOptional,
                                                    std::function<void(bool)> completion) {
    askFrom(0, includeUndeterminedOptional, std::move(completion));
}

void PermissionManagementController::askFrom(std::size_t index, bool includeUndeterminedOptional,
                                             std::function<void(bool)> completion) {
    if (index >= managed_.size()) {
        // Reached past the last permission, or at once for an empty list. Posting keeps completion
        // from running inside the needsAttention() call when nothing was asked.
        platform::dispatch::postToMain([completion = std::move(completion)] { completion(false); });
        return;
    }
    const auto permission = managed_[index];
    // The callback holds the controller and the permission strongly, so a chain of fetches
    // finishes even if the caller lets go of the controller.
    permission->fetchStatus([self = shared_from_this(), permission, index, includeUndeterminedOptional,
                             completion = std::move(completion)](const PermissionStatus& status) mutable {
        const bool required = permission->requirement().isRequired();
        if ((required && !status.isAuthorized()) ||
            (includeUndeterminedOptional && !required && status.isUndetermined())) {
            completion(true);
            return;
        }
        self->askFrom(index + 1, includeUndeterminedOptional, std::move(completion));
    });
}

} // namespace Wexlo
