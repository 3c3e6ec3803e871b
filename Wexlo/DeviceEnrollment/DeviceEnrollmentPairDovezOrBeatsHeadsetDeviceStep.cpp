/*
 * Sends the user to the desktop's Bluetooth settings through the base class's helper, with the
 * title taken from the first-party headset type. The button title doesn't depend on finished(),
 * which nothing here sets.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

// The local static is built on first use, so the constructor can pass it to the base regardless of
// static initialization order.
const std::string& DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::stepID() {
    static const std::string id = "DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep";
    return id;
}

DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep(
    DeviceEnrollmentServicesPtr services)
    : DeviceEnrollmentPairingStep(stepID(), std::move(services)) {}

std::string DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::title() const {
    return DeviceEnrollmentType::firstPartyHeadset().pairingStepTitle;
}

std::optional<std::string> DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::defaultButtonTitle() const {
    return WexloStrings::loc_DeviceEnrollmentBluetoothPairingRedirectToSystemSettingsButtonTitle();
}

void DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::performAction(std::stop_token) { openBluetoothSettings(); }

} // namespace Wexlo
