/*
 * Shared behaviour of the pairing steps: publishing finished_ through observeChanges() lets the
 * button bar follow it, and "Back" and the Bluetooth page are handled here for the subclasses.
 * Subclasses that only redirect override the default button, which otherwise appears once
 * finished() is true.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

DeviceEnrollmentPairingStep::DeviceEnrollmentPairingStep(std::string id, DeviceEnrollmentServicesPtr services)
    : DeviceEnrollmentBaseStep(std::move(id)), services_(std::move(services)) {
    observeChanges(finished_.publisher());
}

void DeviceEnrollmentPairingStep::setFinished(bool finished) {
    if (finished_.value() == finished) return;
    finished_.set(finished);
}

std::shared_ptr<WexUI::OnboardingStep> DeviceEnrollmentPairingStep::backDestinationStep() const {
    // The fallback is a fresh chooser, so a selection made earlier isn't carried into it.
    if (auto first = firstStepOfFlow()) return first;
    return std::make_shared<DeviceEnrollmentIntroStep>();
}

void DeviceEnrollmentPairingStep::openBluetoothSettings() {
    // Missing services, a missing opener and an opener that returns false all take the same
    // failure path below; without alerts the failure is only logged before the throw.
    if (services_ && services_->settingsOpener &&
        services_->settingsOpener->open(platform::workspace::SettingsTarget::bluetooth)) {
        return;
    }
    const auto message = WexloStrings::loc_DeviceEnrollmentBluetoothSettingsUnavailableMessage();
    logger().assertionFailure(message);
    if (services_ && services_->alerts) {
        services_->alerts->present({.messageText = message, .style = platform::ui::Alert::Style::critical}, [](int) {});
    }
    // Ending the action without an error would end the flow behind the alert.
    throw WexFoundation::CancellationError();
}

std::optional<std::string> DeviceEnrollmentPairingStep::defaultButtonTitle() const {
    if (!finished()) return std::nullopt;
    return WexFoundation::LocalizedStrings::loc_OnboardingFinishButtonTitle();
}

std::optional<std::string> DeviceEnrollmentPairingStep::tertiaryButtonTitle() const {
    return WexloStrings::loc_OnboardingNavigationBackButtonTitle();
}

void DeviceEnrollmentPairingStep::performTertiaryAction(std::stop_token) {
    // The destination is worked out inside the callback because backDestinationStep() must run on
    // the flow's queue; being virtual, it also honours a subclass's own destination.
    onFlowQueue([this](DeviceEnrollmentFlow& flow) { flow.go(backDestinationStep()); });
}

} // namespace Wexlo
