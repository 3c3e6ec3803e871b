/*
 * Lets the desktop pair the peripheral, so this step has no pairing state of its own. The button
 * title overrides the base's, which is empty until finished() is true, so the button is offered at
 * once.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairAccessoryDeviceStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

const std::string& DeviceEnrollmentPairAccessoryDeviceStep::stepID() {
    static const std::string id = "DeviceEnrollmentPairAccessoryDeviceStep";
    return id;
}

DeviceEnrollmentPairAccessoryDeviceStep::DeviceEnrollmentPairAccessoryDeviceStep(DeviceEnrollmentServicesPtr services)
    : DeviceEnrollmentPairingStep(stepID(), std::move(services)) {}

std::string DeviceEnrollmentPairAccessoryDeviceStep::title() const {
    return DeviceEnrollmentType::accessory().pairingStepTitle;
}

std::optional<std::string> DeviceEnrollmentPairAccessoryDeviceStep::defaultButtonTitle() const {
    return WexloStrings::loc_DeviceEnrollmentBluetoothPairingRedirectToSystemSettingsButtonTitle();
}

// The CancellationError thrown when the page can't be opened must leave here uncaught; a normal
// return ends the flow.
void DeviceEnrollmentPairAccessoryDeviceStep::performAction(std::stop_token) { openBluetoothSettings(); }

} // namespace Wexlo
