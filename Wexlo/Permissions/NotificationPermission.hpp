#pragma once

// The notification permission (optional), over the desktop's notification
// centre: authorized 2, denied 1, everything else (not determined,
// provisional, ephemeral, unknown values) undetermined. A request that fails
// becomes a failure in "<vendor prefix>.Permission.Notification" with the
// error's code, its failure reason (else its description) and, when it has
// one, its recovery suggestion. A request that asks nothing wrong answers
// what fetchStatus() answers. Calls run on a worker queue; completions on
// the main queue.

#include "Wexlo/Permissions/Permission.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

#include <memory>

namespace Wexlo {

class NotificationPermission final : public Permission, public std::enable_shared_from_this<NotificationPermission> {
public:
    NotificationPermission(std::shared_ptr<platform::usernotifications::UserNotificationCenter> center,
                           platform::usernotifications::AuthorizationOptions options);

    // The options onboarding asks for: alert, sound and badge (raw 7).
    static constexpr platform::usernotifications::AuthorizationOptions kOnboardingOptions{
        platform::usernotifications::AuthorizationOptions::alert | platform::usernotifications::AuthorizationOptions::sound |
        platform::usernotifications::AuthorizationOptions::badge};
    // The application's desktop id: the vendor prefix and ".Wexlo".
    static std::string desktopId();

    std::string id() const override { return "NotificationPermission"; }
    std::string localizedName() const override;
    std::string localizedDescription() const override;
    PermissionRequirement requirement() const override { return requirement_; }
    void setRequirement(PermissionRequirement requirement) { requirement_ = std::move(requirement); }
    std::optional<platform::workspace::SettingsTarget> systemSettingsTarget() const override {
        return platform::workspace::SettingsTarget::notifications;
    }
    const platform::usernotifications::AuthorizationOptions& options() const { return options_; }

    void fetchStatus(Completion completion) override;
    void request(Completion completion) override;

    static PermissionStatus status(platform::usernotifications::AuthorizationStatus authorization);
    static PermissionError requestError(const platform::usernotifications::UserNotificationError& error);

private:
    std::shared_ptr<platform::usernotifications::UserNotificationCenter> center_;
    platform::usernotifications::AuthorizationOptions options_;
    PermissionRequirement requirement_ = PermissionRequirement::optional();
    platform::dispatch::DispatchQueue worker_;
};

} // namespace Wexlo
