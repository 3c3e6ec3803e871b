/*
 * Runs the enrollment step for one mobile device around a pairing session handed to it. The
 * constructor subscribes to the session's success value, and updateProperties() turns that value
 * into the flow's confetti flag. Going back builds a new device list step, so this step and its
 * session are not reused.
 */
#include "Wexlo/DeviceEnrollment/MobileDevicePairingStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"

#include "WexBase/Error.hpp"

namespace Wexlo {

const std::string& MobileDevicePairingStep::stepID() {
    static const std::string id = "MobileDevicePairingStep";
    return id;
}

MobileDevicePairingStep::MobileDevicePairingStep(std::shared_ptr<WexIMDClient::MobileDevicePairingSession> session,
                                                 DeviceEnrollmentServicesPtr services)
    : DeviceEnrollmentPairingStep(stepID(), std::move(services)), session_(std::move(session)) {
    // Checked before the next line dereferences the session. The member is const, so one check
    // covers the step's whole life.
    if (!session_) throw WexBase::Error("MobileDevicePairingStep needs its session");
    observeChanges(session_->finishedPairingSuccessfullyChanges());
}

std::string MobileDevicePairingStep::title() const { return DeviceEnrollmentType::mobile().pairingStepTitle; }

std::shared_ptr<WexUI::OnboardingStep> MobileDevicePairingStep::backDestinationStep() const {
    return std::make_shared<DeviceEnrollmentPairMobileDeviceStep>(services_);
}

void MobileDevicePairingStep::updateProperties() {
    const auto flow = enrollmentFlow();
    if (!flow) return;
    // No confetti for a device taken through the steps again.
    flow->setShouldThrowConfetti(session_->finishedPairingSuccessfully() && !session_->deviceWasAlreadyPaired());
}

} // namespace Wexlo
