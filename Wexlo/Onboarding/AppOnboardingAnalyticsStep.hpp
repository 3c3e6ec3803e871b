#pragma once

// The onboarding step that asks whether to share anonymous usage data and
// stores the answer as the telemetry opt-in. Shown only while telemetry is
// off; "Share" turns it on, "Don't Share" keeps it off and skips the step.

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include <memory>

namespace WexFoundation {
class TelemetrySettingsContainer;
}

namespace Wexlo {

class AppOnboardingAnalyticsStep : public WexUI::OnboardingStep {
public:
    static const std::string& stepID();
    // `telemetry`: the process's WexTelemetryManager.
    explicit AppOnboardingAnalyticsStep(std::shared_ptr<WexFoundation::TelemetrySettingsContainer> telemetry);

    std::string telemetryName() const override;
    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<std::string> defaultButtonTitle() const override;
    std::optional<std::string> secondaryButtonTitle() const override;
    // The message the view shows under the step machine's header.
    std::string message() const;

    // Not while telemetry is on.
    bool needsToRun(std::stop_token stop) override;
    // Turns telemetry on.
    void performAction(std::stop_token stop) override;
    // Turns telemetry off, then moves past the step.
    void performSecondaryAction(std::stop_token stop) override;

private:
    std::shared_ptr<WexFoundation::TelemetrySettingsContainer> telemetry_;
};

} // namespace Wexlo
