/*
 * Forwards status reads and requests to the wrapped permission with a completion that first
 * records the answer. recording() builds that completion, and setCurrentStatus() stores the status
 * and notifies observers when it differs from the previous one.
 */
#include "Wexlo/Permissions/ManagedPermission.hpp"

namespace Wexlo {

ManagedPermission::ManagedPermission(std::shared_ptr<Permission> permission) : permission_(std::move(permission)) {}

void ManagedPermission::setCurrentStatus(PermissionStatus status) {
    if (status == currentStatus_) {
        // Stored even though equal, because equality can overlook details such as an error's
        // texts; the newest ones are kept.
        currentStatus_ = std::move(status);
        return;
    }
    currentStatus_ = std::move(status);
    changes_.send(currentStatus_);
}

WexBase::Cancellable ManagedPermission::observeCurrentStatus(
    std::function<void(const PermissionStatus&)> observer) const {
    return changes_.sink(std::move(observer));
}

Permission::Completion ManagedPermission::recording(Completion completion) {
    // The wrapper lives as long as the operation: the controller or a row holds it.
    return [self = shared_from_this(), completion = std::move(completion)](const PermissionStatus& status) {
        self->setCurrentStatus(status);
        // A caller may pass an empty completion and still have the status recorded.
        if (completion) completion(status);
    };
}

void ManagedPermission::fetchStatus(Completion completion) { permission_->fetchStatus(recording(std::move(completion))); }

void ManagedPermission::request(Completion completion) { permission_->request(recording(std::move(completion))); }

} // namespace Wexlo
