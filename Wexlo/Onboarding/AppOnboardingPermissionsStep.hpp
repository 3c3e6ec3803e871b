#pragma once

// The onboarding step that shows the permission list (Bluetooth, required;
// notifications, the music library and the local network, optional) and,
// on its default button, insists on Bluetooth.
//
// GUARANTEES
// - needsToRun(): the controller's needsAttention(), including undecided
//   optional permissions only on a first onboarding (while
//   hasCompletedOrvaneOnboarding is not set).
// - performAction() looks only at Bluetooth (the first permission whose id
//   is "BluetoothPermission"): authorized returns; undetermined asks once
//   and returns when granted; anything else, or a refused request, shows the
//   critical warning ("Continue", destructive, then "Cancel"). "Continue"
//   returns (the flow goes on without Bluetooth); "Cancel", or no Bluetooth
//   in the list, throws CancellationError and the step stays. The other
//   permissions never block the step: the user decides them in the list.
// - Both run on a worker and wait for the main queue, where the permissions
//   and the alert answer; a stop request ends the wait with
//   CancellationError.
//
//   auto step = std::make_shared<AppOnboardingPermissionsStep>(AppOnboardingPermissionsStep::Options{
//       .permissions = AppOnboardingPermissionsStep::onboardingPermissions(bluez, notifications, music),
//       .alerts = alerts, .hasCompletedOrvaneOnboarding = [prefs] { return prefs.hasCompletedOrvaneOnboarding(); }});

#include "Wexlo/Permissions/PermissionManagementController.hpp"

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace platform::bluetooth {
class BluezObjectManager;
}
namespace platform::ui {
class AlertPresenter;
}
namespace platform::usernotifications {
class UserNotificationCenter;
}
namespace WexNowPlaying {
class MusicLibrary;
}

namespace Wexlo {

class AppOnboardingPermissionsStep : public WexUI::OnboardingStep {
public:
    static constexpr double kMinimumContentHeight = 600;

    struct Options {
        // In display order; onboardingPermissions() gives the application's.
        std::vector<std::shared_ptr<Permission>> permissions{};
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
        // hasCompletedOrvaneOnboarding (standard defaults, default false).
        std::function<bool()> hasCompletedOrvaneOnboarding{};
    };

    static const std::string& stepID();
    // Bluetooth (required), notifications with alert, sound and badge, the
    // music library and the local network (the three optional, without a
    // denial consequence), in this order.
    static std::vector<std::shared_ptr<Permission>> onboardingPermissions(
        std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez,
        std::shared_ptr<platform::usernotifications::UserNotificationCenter> notifications,
        std::shared_ptr<WexNowPlaying::MusicLibrary> musicLibrary);

    explicit AppOnboardingPermissionsStep(Options options);

    const std::shared_ptr<PermissionManagementController>& controller() const { return controller_; }

    std::string telemetryName() const override;
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<double> minimumContentHeight() const override;
    bool wantsScrollableContent() const override;
    bool needsToRun(std::stop_token stop) override;
    // Nothing: the list reads the statuses itself when it shows.
    void didBecomeActive() override;
    void performAction(std::stop_token stop) override;

private:
    // True when the user chose "Continue".
    bool confirmContinuingWithoutBluetooth(std::stop_token stop);

    Options options_;
    std::shared_ptr<PermissionManagementController> controller_;
};

} // namespace Wexlo
