/*
 * Ties one onboarding question to the telemetry flag, which serves both as the condition for
 * asking and as the place for the answer. The step keeps no answer of its own, so after a refusal
 * needsToRun() still returns true.
 */
#include "Wexlo/Onboarding/AppOnboardingAnalyticsStep.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Telemetry/TelemetrySettingsContainer.hpp"

#include "WexBase/Error.hpp"

namespace Wexlo {

const std::string& AppOnboardingAnalyticsStep::stepID() {
    // Built on first use, so the constructor can hand it to the base class before any member
    // exists.
    static const std::string id = "AppOnboardingAnalyticsStep";
    return id;
}

AppOnboardingAnalyticsStep::AppOnboardingAnalyticsStep(std::shared_ptr<WexFoundation::TelemetrySettingsContainer> telemetry)
    : OnboardingStep(stepID()), telemetry_(std::move(telemetry)) {
    // Tests the member because the parameter has already been moved from.
    if (!telemetry_) throw WexBase::Error("AppOnboardingAnalyticsStep needs the telemetry settings");
}

std::string AppOnboardingAnalyticsStep::telemetryName() const { return "Analytics"; }
std::string AppOnboardingAnalyticsStep::title() const { return WexloStrings::loc_OnboardingAnalyticsTitle(); }
std::optional<std::string> AppOnboardingAnalyticsStep::subtitle() const {
    return WexloStrings::loc_OnboardingAnalyticsSubtitle();
}
std::optional<std::string> AppOnboardingAnalyticsStep::defaultButtonTitle() const {
    return WexloStrings::loc_OnboardingAnalyticsShareButtonTitle();
}
std::optional<std::string> AppOnboardingAnalyticsStep::secondaryButtonTitle() const {
    return WexloStrings::loc_OnboardingAnalyticsDontShareButtonTitle();
}
std::string AppOnboardingAnalyticsStep::message() const { return WexloStrings::loc_OnboardingAnalyticsMessage(); }

bool AppOnboardingAnalyticsStep::needsToRun(std::stop_token) { return !telemetry_->isTelemetryEnabled(); }

void AppOnboardingAnalyticsStep::performAction(std::stop_token) { telemetry_->setTelemetryEnabled(true); }

void AppOnboardingAnalyticsStep::performSecondaryAction(std::stop_token) {
    // The refusal is stored before skip() moves on, so whatever follows the step reads the new
    // value.
    telemetry_->setTelemetryEnabled(false);
    skip();
}

} // namespace Wexlo
