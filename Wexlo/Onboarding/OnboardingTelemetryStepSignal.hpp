#pragma once

// "Onboarding Step", sent by the onboarding screen each time the flow's
// current step changes: the step's telemetryName() under "step" and the
// launch reason under "launchReason", both of classD, as is the signal.
//
//   OnboardingTelemetryStepSignal signal("Intro", AppOnboardingLaunchReason::firstLaunch);
//   telemetry->signal(signal);   // {"step": "Intro", "launchReason": "firstLaunch"}

#include "Wexlo/Onboarding/AppOnboardingLaunchReason.hpp"

#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

#include <string>

namespace Wexlo {

class OnboardingTelemetryStepSignal final : public WexFoundation::TrustedTelemetrySignal {
public:
    OnboardingTelemetryStepSignal(std::string stepTelemetryName, AppOnboardingLaunchReason launchReason);

    WexFoundation::TelemetryPrivacyClass minimumPrivacyClass() const override {
        return WexFoundation::TelemetryPrivacyClass::classD;
    }
    std::string name() const override { return "Onboarding Step"; }
};

} // namespace Wexlo
