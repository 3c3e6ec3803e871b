/*
 * Turns the state of a pairing controller into the title, buttons and finished mark of an
 * enrollment step. Changes the controller announces lead to updateProperties(), which copies the
 * state into published flags, and the button titles are worked out from those flags rather than
 * from the controller. A press on the default button goes the other way, through performAction()
 * to the controller's pair(), whose outcome comes back as later changes.
 */
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <typeinfo>

namespace Wexlo {

const std::string& DeviceEnrollmentPairMacDeviceStep::stepID() { return DeviceEnrollmentFlow::pairMacDeviceStepID(); }

// stepID() is static, so it can be passed to the base before this object exists.
DeviceEnrollmentPairMacDeviceStep::DeviceEnrollmentPairMacDeviceStep(DeviceEnrollmentServicesPtr services,
                                                                     MacDevicePairingController::Collaborators collaborators)
    : DeviceEnrollmentPairingStep(stepID(), std::move(services)),
      pairingController_(MacDevicePairingController::make(std::move(collaborators))) {
    observeChanges(pairingController_->changes());
}

std::string DeviceEnrollmentPairMacDeviceStep::title() const { return DeviceEnrollmentType::mac().pairingStepTitle; }

std::optional<std::string> DeviceEnrollmentPairMacDeviceStep::subtitle() const {
    return WexloStrings::loc_DeviceEnrollmentMacPairingSubtitle();
}

// canPair() also holds in the Failed phase while a candidate is set, so testing it before the
// failure flag would offer Pair where Try Again belongs.
std::optional<std::string> DeviceEnrollmentPairMacDeviceStep::defaultButtonTitle() const {
    if (finished()) return DeviceEnrollmentPairingStep::defaultButtonTitle();
    if (isInFailureState()) return WexloStrings::loc_OnboardingTryAgainButtonTitle();
    if (canPair()) return WexloStrings::loc_DeviceEnrollmentMacPairButtonTitle();
    return std::nullopt;
}

std::optional<std::string> DeviceEnrollmentPairMacDeviceStep::secondaryButtonTitle() const {
    if (!canOpenLocalNetworkSettings()) return std::nullopt;
    return WexloStrings::loc_PermissionItemOpenSystemSettingsButtonTitle();
}

void DeviceEnrollmentPairMacDeviceStep::setFlag(WexFoundation::Published<bool>& flag, bool value) {
    if (flag.value() != value) flag.set(value);
}

void DeviceEnrollmentPairMacDeviceStep::updateProperties() {
    const auto& controller = *pairingController_;
    // Set first, since the confetti call below reads finished().
    setFinished(controller.phase().is<MacDevicePairingController::Phase::Paired>());
    setFlag(canPair_, controller.canPair());
    setFlag(isInFailureState_, controller.isInFailureState());
    // No settings page starts avahi-daemon, so the button never shows here.
    setFlag(canOpenLocalNetworkSettings_, false);
    // Only the enrollment flow itself throws confetti.
    if (const auto current = flow()) {
        auto& held = *current;
        // The exact type is compared, so a class derived from DeviceEnrollmentFlow gets no
        // confetti call; a dynamic_cast would let it through.
        if (typeid(held) == typeid(DeviceEnrollmentFlow)) static_cast<DeviceEnrollmentFlow&>(held).setShouldThrowConfetti(finished());
    }
}

void DeviceEnrollmentPairMacDeviceStep::performAction(std::stop_token) {
    const bool finishing = platform::dispatch::waitOnMain(
        pairingController_->mainQueue(),
        [this] {
            if (finished()) return true;
            // With a candidate this invites it; without one it looks for computers again.
            pairingController_->pair();
            return false;
        },
        platform::dispatch::WhenOnMain::runInline);
    // The main-queue job just returns a bool, so the exception is thrown here, in the caller,
    // after the job has ended.
    if (!finishing) throw WexFoundation::CancellationError();
}

void DeviceEnrollmentPairMacDeviceStep::performSecondaryAction(std::stop_token) {
    // Never offered (canOpenLocalNetworkSettings stays false): nothing to open.
}

} // namespace Wexlo
