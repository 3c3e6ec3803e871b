/*
 * Gives the step machine the identity and localized texts of the welcome screen, and builds the
 * footnote's Markdown in a free function because the step itself holds no documentation.
 */
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"

namespace Wexlo {

// The function-local static is built on the first call, so the constructor can hand it to the base
// class without depending on the order in which other files' globals are set up.
const std::string& AppOnboardingIntroStep::stepID() {
    static const std::string id = "AppOnboardingIntroStep";
    return id;
}

AppOnboardingIntroStep::AppOnboardingIntroStep() : OnboardingStep(stepID()) {}

std::string AppOnboardingIntroStep::telemetryName() const { return "Intro"; }
std::string AppOnboardingIntroStep::title() const { return WexloStrings::loc_OnboardingIntroWelcomeMessage(); }
bool AppOnboardingIntroStep::hidesHeader() const { return true; }
bool AppOnboardingIntroStep::hidesNavigation() const { return true; }
std::string AppOnboardingIntroStep::tagline() const { return WexloStrings::loc_OnboardingIntroWelcomeTagline(); }
std::string AppOnboardingIntroStep::getStartedButtonTitle() const {
    return WexloStrings::loc_OnboardingIntroGetStartedButtonTitle();
}

// Returns Markdown source, which the caller still has to convert; AppOnboardingIntroStepModel does
// so once, in its constructor.
std::string termsAndPrivacyPolicyFootnoteMarkdown(const DocumentationManager& documentation) {
    // The links are our own onboarding URLs, never outside text, so they go
    // into the Markdown unescaped.
    return WexFoundation::FormatString::format(WexloStrings::loc_OnboardingIntroTermsAndPrivacyPolicyFootnoteFormat(),
                                               documentation.document(DocumentationItemID::EULA).onboardingURL,
                                               documentation.document(DocumentationItemID::privacyPolicy).onboardingURL);
}

} // namespace Wexlo
