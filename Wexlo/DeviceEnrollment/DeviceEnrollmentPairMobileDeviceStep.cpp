/*
 * Connects the device list to the flow: a picked device becomes a session, and the session a new
 * MobileDevicePairingStep that the flow goes to. The list step itself keeps no trace of the pick.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"
#include "Wexlo/DeviceEnrollment/MobileDevicePairingStep.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

DeviceEnrollmentPairMobileDeviceStep::DeviceEnrollmentPairMobileDeviceStep(DeviceEnrollmentServicesPtr services)
    : DeviceEnrollmentPairingStep(DeviceEnrollmentFlow::pairMobileDeviceStepID(), std::move(services)) {}

std::function<std::shared_ptr<WexUI::OnboardingStep>()> DeviceEnrollmentPairMobileDeviceStep::maker(
    std::weak_ptr<const DeviceEnrollmentServices> services) {
    // The lock happens when the step is made, not when the maker is. If the services are gone by
    // then, the step gets null services and its view asks for no controller.
    return [services = std::move(services)] { return std::make_shared<DeviceEnrollmentPairMobileDeviceStep>(services.lock()); };
}

std::string DeviceEnrollmentPairMobileDeviceStep::title() const { return DeviceEnrollmentType::mobile().pairingStepTitle; }

std::optional<std::string> DeviceEnrollmentPairMobileDeviceStep::subtitle() const {
    return WexloStrings::loc_DeviceEnrollmentMobileDevicePairingSubtitle();
}

void DeviceEnrollmentPairMobileDeviceStep::startPairing(const WexIMDClient::MobileDevicesPairingController& controller,
                                                        const WexIMDClient::UnpairedMobileDevice& device) {
    // Checked before the session is created, so a pick outside an enrollment flow leaves no unused
    // session behind.
    const auto flow = enrollmentFlow();
    if (!flow) return;
    flow->go(std::make_shared<MobileDevicePairingStep>(controller.pairingSession(device), services_));
}

} // namespace Wexlo
