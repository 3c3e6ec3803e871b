#pragma once

// One system permission the application asks for, shared by reference
// between the controller, its wrappers and the rows. Used on the main queue.
//
// GUARANTEES
// - fetchStatus() never prompts; request() may (where the desktop prompts at
//   all) and answers the state afterwards.
// - Neither fails: a failure comes back as PermissionStatus::failure.
// - Each completion runs exactly once, on the main queue, after the call
//   has returned.
//
//   permission->fetchStatus([](const PermissionStatus& status) { show(status); });

#include "Wexlo/Permissions/PermissionRequirement.hpp"
#include "Wexlo/Permissions/PermissionStatus.hpp"

#include "platform/workspace/SettingsOpener.hpp"

#include <functional>
#include <optional>
#include <string>

namespace Wexlo {

class Permission {
public:
    using Completion = std::function<void(const PermissionStatus&)>;

    virtual ~Permission() = default;

    // The key of the permission's row: the implementing type's name
    // ("BluetoothPermission" ...).
    virtual std::string id() const = 0;
    // Shown before the title; no permission of this application has one.
    virtual std::optional<std::string> icon() const { return std::nullopt; }
    virtual std::string localizedName() const = 0;
    virtual std::string localizedDescription() const = 0;
    virtual PermissionRequirement requirement() const = 0;
    // The settings page the row's button opens: privacy unless the
    // permission has a page of its own; none: no button.
    virtual std::optional<platform::workspace::SettingsTarget> systemSettingsTarget() const {
        return platform::workspace::SettingsTarget::privacy;
    }

    virtual void fetchStatus(Completion completion) = 0;
    virtual void request(Completion completion) = 0;
};

} // namespace Wexlo
