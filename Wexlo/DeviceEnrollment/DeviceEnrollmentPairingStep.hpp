#pragma once

// The base of the steps that end the flow by pairing a device: "Back" to the
// chooser, "Finish" once the device is paired, and the one way the
// enrollment opens the desktop's Bluetooth settings.
//
// GUARANTEES
// - setFinished() announces only a real change; the bar re-reads the
//   default button's title after it.
// - "Back" (the tertiary action) makes backDestinationStep() current in a
//   DeviceEnrollmentFlow; under another flow, or none, nothing happens. It
//   never throws.
// - openBluetoothSettings() runs a fixed argument vector only. When no
//   program opens the page it logs an assertion line, shows the error alert
//   and throws WexFoundation::CancellationError, so the step stays.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentBaseStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include <optional>
#include <string>

namespace Wexlo {

class DeviceEnrollmentPairingStep : public DeviceEnrollmentBaseStep {
public:
    bool finished() const { return finished_.value(); }
    WexFoundation::Publisher<bool> finishedChanges() const { return finished_.publisher(); }
    virtual void setFinished(bool finished);

    // The step "Back" goes to: the flow's first step (its selection kept),
    // else a new chooser. Main queue.
    virtual std::shared_ptr<WexUI::OnboardingStep> backDestinationStep() const;
    // Opens the Bluetooth page of the desktop's settings (any thread).
    virtual void openBluetoothSettings();

    std::optional<std::string> defaultButtonTitle() const override;
    std::optional<std::string> tertiaryButtonTitle() const override;
    void performTertiaryAction(std::stop_token stop) override;

protected:
    DeviceEnrollmentPairingStep(std::string id, DeviceEnrollmentServicesPtr services);

    const DeviceEnrollmentServicesPtr services_;

private:
    WexFoundation::Published<bool> finished_{false};
};

} // namespace Wexlo
