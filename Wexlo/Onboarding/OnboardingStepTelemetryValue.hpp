#pragma once

// The onboarding step signal's "step" value: the current step's
// telemetryName(), of classD.

#include "WexFoundation/Telemetry/TrustedTelemetryValue.hpp"

#include <string>

namespace Wexlo {

class OnboardingStepTelemetryValue final : public WexFoundation::TrustedTelemetryValue {
public:
    explicit OnboardingStepTelemetryValue(std::string stepTelemetryName) : value_(std::move(stepTelemetryName)) {}
    WexFoundation::TelemetryPrivacyClass privacyClass() const override { return WexFoundation::TelemetryPrivacyClass::classD; }
    std::string key() const override { return "step"; }
    std::string value() const override { return value_; }

private:
    std::string value_;
};

} // namespace Wexlo
