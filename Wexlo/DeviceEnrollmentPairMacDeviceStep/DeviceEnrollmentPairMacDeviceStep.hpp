#pragma once

// The enrollment step that pairs this computer with another running Wexlo
// for Host Swap. Owns its MacDevicePairingController and turns its state
// into the bar: "Pair" with a candidate, "Try Again" after a failure,
// "Finish" once paired (with the flow's confetti), else no default button.
//
// GUARANTEES
// - The flags change only in updateProperties(), on the main queue, which
//   the step machine reruns after each change the controller announces;
//   each announces only a real change.
// - performAction(): "Finish" ends normally, so the flow ends; "Pair" and
//   "Try Again" call the controller's pair() on the main queue and throw
//   WexFoundation::CancellationError, so the step stays.
// - canOpenLocalNetworkSettings stays false: on Linux the local-network
//   failure means avahi-daemon is not running, and no settings page starts it.
// - The controller lives as long as the step; its teardown stops discovery.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacDevicePairingController.hpp"

namespace Wexlo {

class DeviceEnrollmentPairMacDeviceStep : public DeviceEnrollmentPairingStep {
public:
    // The step's class-level identifier (the flow's pairMacDeviceStepID()).
    static const std::string& stepID();

    DeviceEnrollmentPairMacDeviceStep(DeviceEnrollmentServicesPtr services, MacDevicePairingController::Collaborators collaborators);

    const std::shared_ptr<MacDevicePairingController>& pairingController() const { return pairingController_; }
    bool canPair() const { return canPair_.value(); }
    bool isInFailureState() const { return isInFailureState_.value(); }
    bool canOpenLocalNetworkSettings() const { return canOpenLocalNetworkSettings_.value(); }

    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    bool wantsSafeAreaBackdrop() const override { return !finished(); }
    std::optional<std::string> defaultButtonTitle() const override;
    std::optional<std::string> secondaryButtonTitle() const override;
    void updateProperties() override;
    void performAction(std::stop_token stop) override;
    void performSecondaryAction(std::stop_token stop) override;

private:
    static void setFlag(WexFoundation::Published<bool>& flag, bool value);

    const std::shared_ptr<MacDevicePairingController> pairingController_;
    WexFoundation::Published<bool> canPair_{false};
    WexFoundation::Published<bool> isInFailureState_{false};
    WexFoundation::Published<bool> canOpenLocalNetworkSettings_{false};
};

} // namespace Wexlo
