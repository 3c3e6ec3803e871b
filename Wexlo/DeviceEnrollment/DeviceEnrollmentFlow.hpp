#pragma once

// The enrollment window's step machine: the chooser, then the removed
// devices of the chosen kind, then the kind's pairing step, after which the
// flow finishes. Every later step is a new object made when it is needed.
//
// GUARANTEES
// - make() gives a flow whose first and current step is a chooser without
//   a selection.
// - nextStep() and instantiateStep() decide by the exact class of a step
//   and by class-level identifiers; an unknown identifier makes no step.
// - After a chooser without a selection the flow logs one line and finishes.
// - setShouldThrowConfetti() announces only a real change.
// - Main queue, as OnboardingFlow.
//
//   auto flow = DeviceEnrollmentFlow::make(services, mainQueue());
//   flow->go(DeviceEnrollmentIgnoredDevicesStep::stepID());

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

namespace Wexlo {

class DeviceEnrollmentFlow : public WexUI::OnboardingFlow {
public:
    // Class-level identifiers of the pairing steps built elsewhere.
    static const std::string& pairMobileDeviceStepID();
    static const std::string& pairMacDeviceStepID();

    static std::shared_ptr<DeviceEnrollmentFlow> make(DeviceEnrollmentServicesPtr services,
                                                      platform::dispatch::DispatchQueue mainQueue);

    DeviceEnrollmentFlow(std::vector<WexUI::OnboardingStepPtr> steps, WexUI::OnboardingStepPtr initialStep,
                         DeviceEnrollmentServicesPtr services, platform::dispatch::DispatchQueue mainQueue);

    const DeviceEnrollmentServicesPtr& services() const { return services_; }

    bool shouldThrowConfetti() const { return shouldThrowConfetti_.value(); }
    WexFoundation::Publisher<bool> shouldThrowConfettiChanges() const { return shouldThrowConfetti_.publisher(); }
    void setShouldThrowConfetti(bool on);

    WexFoundation::DiskLog logger() const override;
    WexUI::OnboardingStepPtr nextStep(const WexUI::OnboardingStepPtr& step) override;
    WexUI::OnboardingStepPtr instantiateStep(const std::string& id) override;

private:
    WexUI::OnboardingStepPtr pairingStep(WexFoundation::DeviceKind kind) const;

    const DeviceEnrollmentServicesPtr services_;
    WexFoundation::Published<bool> shouldThrowConfetti_{false};
};

} // namespace Wexlo
