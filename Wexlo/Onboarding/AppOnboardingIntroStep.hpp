#pragma once

// The first onboarding screen: the application icon, a welcome title and
// tagline, "Get Started" and a footnote linking the terms and the privacy
// policy. It hides the step machine's header and navigation and draws its
// own; its action and needsToRun are the base's. Every flow of a process
// uses the one instance the application's runtime made.

#include "WexUI/Onboarding/OnboardingStep.hpp"


#include <string>

namespace Wexlo {

class DocumentationManager;

class AppOnboardingIntroStep : public WexUI::OnboardingStep {
public:
    static const std::string& stepID();

    AppOnboardingIntroStep();

    std::string telemetryName() const override;
    // "Welcome to Wexlo", drawn by the view.
    std::string title() const override;
    bool hidesHeader() const override;
    bool hidesNavigation() const override;

    std::string tagline() const;
    std::string getStartedButtonTitle() const;
};

// The footnote's Markdown: the format text with the onboarding links of the
// agreement and the privacy policy (the not-found page's when a file is
// missing), in that order.
std::string termsAndPrivacyPolicyFootnoteMarkdown(const DocumentationManager& documentation);

} // namespace Wexlo
