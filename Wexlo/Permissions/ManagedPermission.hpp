#pragma once

// A permission wrapped for the controller and the rows: it forwards every
// member to the permission it holds and remembers, in currentStatus(), the
// last status that fetchStatus() or request() answered through it.
//
// GUARANTEES
// - currentStatus() starts undetermined and changes only when an operation
//   through this wrapper completes, before that completion runs.
// - Observers hear each change on the main queue; assigning a status equal
//   to the stored one (two failures of one domain and code, say) stores it
//   and notifies nobody.

#include "Wexlo/Permissions/Permission.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"

#include <memory>

namespace Wexlo {

class ManagedPermission final : public Permission, public std::enable_shared_from_this<ManagedPermission> {
public:
    explicit ManagedPermission(std::shared_ptr<Permission> permission);

    const std::shared_ptr<Permission>& permission() const { return permission_; }

    std::string id() const override { return permission_->id(); }
    std::optional<std::string> icon() const override { return permission_->icon(); }
    std::string localizedName() const override { return permission_->localizedName(); }
    std::string localizedDescription() const override { return permission_->localizedDescription(); }
    PermissionRequirement requirement() const override { return permission_->requirement(); }
    std::optional<platform::workspace::SettingsTarget> systemSettingsTarget() const override {
        return permission_->systemSettingsTarget();
    }

    void fetchStatus(Completion completion) override;
    void request(Completion completion) override;

    // Main queue only.
    const PermissionStatus& currentStatus() const { return currentStatus_; }
    void setCurrentStatus(PermissionStatus status);
    // Each new value of currentStatus(), on the main queue.
    WexBase::Cancellable observeCurrentStatus(std::function<void(const PermissionStatus&)> observer) const;

private:
    Completion recording(Completion completion);

    std::shared_ptr<Permission> permission_;
    PermissionStatus currentStatus_{};
    WexFoundation::Subject<PermissionStatus> changes_;
};

} // namespace Wexlo
