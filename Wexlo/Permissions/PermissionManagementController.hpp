#pragma once

// The permissions of the onboarding list, each in a ManagedPermission, and
// the aggregate of the required ones. Main queue only.
//
// GUARANTEES
// - allRequiredPermissionsGranted() is true exactly when every required
//   wrapper's currentStatus() is authorized (true with none required). It is
//   computed at construction and again by a main-queue task after each
//   change of a status it read: never inside the code that made the change.
//   The task holds the controller weakly; a controller that is gone ends
//   the tracking.
// - needsAttention() asks the permissions one after another, in order, and
//   stops at the first that needs the user: a required one that is not
//   authorized (failure and custom included) or, when asked to include
//   them, an optional one that is undetermined.
//
//   auto controller = PermissionManagementController::make({bluetooth, notifications});
//   controller->needsAttention(false, [](bool needed) { ... });

#include "Wexlo/Permissions/ManagedPermission.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace Wexlo {

class PermissionManagementController : public std::enable_shared_from_this<PermissionManagementController> {
public:
    static std::shared_ptr<PermissionManagementController> make(std::vector<std::shared_ptr<Permission>> permissions);

    // The wrappers in display order, as the rows list them.
    std::vector<std::shared_ptr<Permission>> permissions() const;
    const std::vector<std::shared_ptr<ManagedPermission>>& managedPermissions() const { return managed_; }

    bool allRequiredPermissionsGranted() const { return allRequiredGranted_; }
    // Each new value of the aggregate, on the main queue.
    WexBase::Cancellable observeAllRequiredPermissionsGranted(std::function<void(const bool&)> observer) const;

    void needsAttention(bool includeUndeterminedOptional, std::function<void(bool)> completion);

private:
    explicit PermissionManagementController(std::vector<std::shared_ptr<Permission>> permissions);
    void trackAggregate();
    void askFrom(std::size_t index, bool includeUndeterminedOptional, std::function<void(bool)> completion);

    std::vector<std::shared_ptr<ManagedPermission>> managed_;
    bool allRequiredGranted_ = false;
    std::vector<WexBase::Cancellable> observed_;
    WexFoundation::Subject<bool> aggregateChanges_;
};

} // namespace Wexlo
