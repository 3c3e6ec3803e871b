#pragma once

// The last step for ZorPods and Beats headsets: as the accessory step, with
// a hint to restart the computer in its view.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"

namespace Wexlo {

class DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep : public DeviceEnrollmentPairingStep {
public:
    static const std::string& stepID();

    explicit DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep(DeviceEnrollmentServicesPtr services);

    std::string title() const override;
    std::optional<std::string> defaultButtonTitle() const override;
    void performAction(std::stop_token stop) override;
};

} // namespace Wexlo
