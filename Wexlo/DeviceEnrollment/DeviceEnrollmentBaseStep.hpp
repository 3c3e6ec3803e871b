#pragma once

// The base of every enrollment step: no navigation header, no default
// padding, and the link to the enrollment flow that holds it.

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include <memory>

namespace Wexlo {

class DeviceEnrollmentFlow;

class DeviceEnrollmentBaseStep : public WexUI::OnboardingStep {
public:
    bool hidesNavigation() const override { return true; }
    bool wantsDefaultPadding() const override { return false; }

protected:
    using OnboardingStep::OnboardingStep;

    // The step's flow when it is a DeviceEnrollmentFlow; none otherwise.
    std::shared_ptr<DeviceEnrollmentFlow> enrollmentFlow() const;
    // The first step of that flow; none without such a flow or steps.
    std::shared_ptr<WexUI::OnboardingStep> firstStepOfFlow() const;
    // Runs `work` with the enrollment flow on the flow's main queue and waits
    // for it: the actions run on a worker. Nothing without such a flow.
    void onFlowQueue(const std::function<void(DeviceEnrollmentFlow&)>& work) const;
};

} // namespace Wexlo
