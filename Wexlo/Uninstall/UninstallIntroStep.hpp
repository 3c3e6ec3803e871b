#pragma once

// The uninstall window's first step: the list of kinds, "Continue" (red,
// disabled while no kind is chosen) and "Cancel" (closes the window). There is one per process, so a window
// opened again shows the kind chosen before.
//
// GUARANTEES
// - selectedKind announces only a change (another id, or presence); every
//   setting re-evaluates the default button.
// - selectNextKind()/selectPreviousKind() move through the flow's kinds with
//   wrap-around; nothing chosen picks the first (last); a kind not in the
//   list changes nothing.
// - performAction() (a worker of the task pool) starts the run on the main
//   queue and waits for it to start; without a kind it throws "Internal
//   error: selectedKind is nil in performAction()".

#include "Wexlo/Uninstall/UninstallKind.hpp"

#include "WexUI/Onboarding/OnboardingStep.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Wexlo {

class UninstallIntroStep final : public WexUI::OnboardingStep {
public:
    static const std::string& stepID();
    // The process's intro step, made on first use. It holds only the choice.
    static const std::shared_ptr<UninstallIntroStep>& processWide();

    UninstallIntroStep();

    const WexFoundation::Published<std::optional<UninstallKind>>& selectedKind() const { return selectedKind_; }
    void setSelectedKind(std::optional<UninstallKind> kind);
    void selectNextKind();
    void selectPreviousKind();

    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<std::string> defaultButtonTitle() const override;
    // "Cancel": closes the window, nothing removed.
    std::optional<std::string> secondaryButtonTitle() const override;
    std::optional<WexFoundation::Color> defaultButtonTintColor() const override;
    void didBecomeActive() override;
    void performAction(std::stop_token stop) override;
    void performSecondaryAction(std::stop_token stop) override;

private:
    // The kinds of the flow's view model; none when the flow is no UninstallFlow.
    std::vector<UninstallKind> availableKinds() const;
    void updateDefaultButton();
    enum class Direction { next, previous };
    void moveSelection(Direction direction);

    WexFoundation::Published<std::optional<UninstallKind>> selectedKind_{std::nullopt};
};

} // namespace Wexlo
