/*
 * Fills the signal in its constructor with two value objects, one made from the step name and one
 * from the launch reason, each supplying its own key.
 */
#include "Wexlo/Onboarding/OnboardingTelemetryStepSignal.hpp"

#include "Wexlo/Onboarding/OnboardingLaunchReasonTelemetryValue.hpp"
#include "Wexlo/Onboarding/OnboardingStepTelemetryValue.hpp"

namespace Wexlo {

OnboardingTelemetryStepSignal::OnboardingTelemetryStepSignal(std::string stepTelemetryName,
                                                             AppOnboardingLaunchReason launchReason) {
    insert(std::make_shared<OnboardingStepTelemetryValue>(std::move(stepTelemetryName)));
    insert(std::make_shared<OnboardingLaunchReasonTelemetryValue>(launchReason));
}

} // namespace Wexlo
