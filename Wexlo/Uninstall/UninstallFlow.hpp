#pragma once

// The uninstall window's step machine: the process's intro step (choose a
// kind) and a progress step (the tasks run), over WexUI's OnboardingFlow.
//
// GUARANTEES
// - make() and every member run on the flow's main queue.
// - beginUninstall() runs on the main queue: it needs the window showing
//   this flow (else it throws "Can't get flow window"), closes the settings
//   window, hides the close button for good, makes the uninstall window
//   application-modal and starts the view model's run.
// - shouldHideCloseButton announces real changes only.
//
//   auto flow = UninstallFlow::make({.viewModel = {...}, .windows = roles});
//   window = std::make_unique<UninstallWindow>(flow);

#include "Wexlo/Uninstall/UninstallIntroStep.hpp"
#include "Wexlo/Uninstall/UninstallProgressStep.hpp"
#include "Wexlo/Uninstall/UninstallViewModel.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace Wexlo {

class UninstallFlow;

// What the flow needs of the application's windows; the settings shell
// fills it.
struct UninstallWindowRoles {
    // Whether a window shows the flow.
    std::function<bool(const UninstallFlow&)> hasFlowWindow{};
    // Closes the first settings window, when one is open.
    std::function<void()> closeSettingsWindow{};
    // Makes the flow's window application-modal; the result ends that.
    std::function<UninstallViewModel::ModalSession(const UninstallFlow&)> beginModalSession{};
    // Closes the window that shows the flow.
    std::function<void(const UninstallFlow&)> closeFlowWindow{};
};

class UninstallFlow final : public WexUI::OnboardingFlow {
public:
    struct Options {
        UninstallViewModel::Options viewModel{};
        UninstallWindowRoles windows{};
        // Default: the main queue in force when made.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
    };

    static std::shared_ptr<UninstallFlow> make(Options options);

    // Made on first use and kept.
    const std::shared_ptr<UninstallViewModel>& viewModel();
    const WexFoundation::Published<bool>& shouldHideCloseButton() const { return shouldHideCloseButton_; }

    void beginUninstall(const UninstallKind& kind);
    // Closes the flow's window unless the run has begun (nothing removed).
    void cancel();

    WexFoundation::DiskLog logger() const override;

    UninstallFlow(Options options, platform::dispatch::DispatchQueue mainQueue);

private:
    Options options_;
    std::shared_ptr<UninstallViewModel> viewModel_;
    WexFoundation::Published<bool> shouldHideCloseButton_{false};
};

} // namespace Wexlo
