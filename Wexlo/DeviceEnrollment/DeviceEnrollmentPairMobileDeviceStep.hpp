#pragma once

// The list of the iPhones, iPads and Watches attached to this computer, from
// which the user picks one to pair or troubleshoot. Its bar shows only
// "Back" (to the chooser): it never finishes. Picking a device makes a
// MobileDevicePairingStep current, outside the flow's steps.
//
//   services->makePairMobileDeviceStep = DeviceEnrollmentPairMobileDeviceStep::maker(services);

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"

#include "mobile-device-client/Pairing/MobileDevicesPairingController.hpp"

#include <functional>
#include <memory>

namespace Wexlo {

class DeviceEnrollmentPairMobileDeviceStep : public DeviceEnrollmentPairingStep {
public:
    explicit DeviceEnrollmentPairMobileDeviceStep(DeviceEnrollmentServicesPtr services);

    // Makes the step with services, held weakly (services keep the maker).
    static std::function<std::shared_ptr<WexUI::OnboardingStep>()> maker(std::weak_ptr<const DeviceEnrollmentServices> services);

    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    bool wantsSafeAreaBackdrop() const override { return true; }

    // A row's action, on the main queue: a pairing step for `device` with a
    // new session of `controller` becomes current. Nothing outside a
    // DeviceEnrollmentFlow.
    void startPairing(const WexIMDClient::MobileDevicesPairingController& controller,
                      const WexIMDClient::UnpairedMobileDevice& device);

    const DeviceEnrollmentServicesPtr& services() const { return services_; }
};

} // namespace Wexlo
