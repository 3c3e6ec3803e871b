#pragma once

// The last step for mice, keyboards and other peripherals: the desktop's
// Bluetooth settings pair them; "Open Bluetooth Settings" opens that page and
// ends the flow.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"

namespace Wexlo {

class DeviceEnrollmentPairAccessoryDeviceStep : public DeviceEnrollmentPairingStep {
public:
    static const std::string& stepID();

    explicit DeviceEnrollmentPairAccessoryDeviceStep(DeviceEnrollmentServicesPtr services);

    std::string title() const override;
    std::optional<std::string> subtitle() const override { return std::nullopt; }
    std::optional<std::string> defaultButtonTitle() const override;
    void performAction(std::stop_token stop) override;
};

} // namespace Wexlo
