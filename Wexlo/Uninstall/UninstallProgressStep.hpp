#pragma once

// The uninstall window's second step: a spinner while the tasks run, and a
// disabled "Uninstalling" button that never moves the flow on.

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include <optional>
#include <string>

namespace Wexlo {

class UninstallProgressStep final : public WexUI::OnboardingStep {
public:
    static const std::string& stepID();

    UninstallProgressStep() : OnboardingStep(stepID()) {}

    std::string title() const override;
    std::optional<std::string> subtitle() const override { return std::nullopt; }
    std::optional<std::string> defaultButtonTitle() const override;
    void didBecomeActive() override { setDefaultButtonDisabled(true); }
    // Throws CancellationError: the run cannot be left.
    void performAction(std::stop_token stop) override;
};

} // namespace Wexlo
