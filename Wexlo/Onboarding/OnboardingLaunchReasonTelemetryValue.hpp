#pragma once

// The onboarding step signal's "launchReason" value: the flow's launch
// reason as its raw value, of classD.

#include "Wexlo/Onboarding/AppOnboardingLaunchReason.hpp"

#include "WexFoundation/Telemetry/TrustedTelemetryValue.hpp"

namespace Wexlo {

class OnboardingLaunchReasonTelemetryValue final : public WexFoundation::TrustedTelemetryValue {
public:
    explicit OnboardingLaunchReasonTelemetryValue(AppOnboardingLaunchReason reason) : reason_(reason) {}
    WexFoundation::TelemetryPrivacyClass privacyClass() const override { return WexFoundation::TelemetryPrivacyClass::classD; }
    std::string key() const override { return "launchReason"; }
    std::string value() const override { return rawValue(reason_); }

private:
    AppOnboardingLaunchReason reason_;
};

} // namespace Wexlo
