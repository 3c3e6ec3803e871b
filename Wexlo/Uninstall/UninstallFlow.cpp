/*
 * Sets up the two-step uninstall flow, intro then progress, and starts the view model once the
 * user has chosen. Window handling goes through callbacks in the options, and the close-button
 * flag is what cancel() obeys.
 */
#include "Wexlo/Uninstall/UninstallFlow.hpp"

#include "WexUI/WexUILog.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/Error.hpp"

namespace Wexlo {

std::shared_ptr<UninstallFlow> UninstallFlow::make(Options options) {
    // Read before options is moved into the flow on the next line.
    const auto queue = options.mainQueue.value_or(platform::dispatch::mainQueue());
    auto flow = std::make_shared<UninstallFlow>(std::move(options), queue);
    // The intro step is current from the start; WexUI activates it when the window shows the flow.
    flow->setSteps({UninstallIntroStep::processWide(), std::make_shared<UninstallProgressStep>()},
                   ActivateInitialStep::no);
    return flow;
}

UninstallFlow::UninstallFlow(Options options, platform::dispatch::DispatchQueue mainQueue)
    : OnboardingFlow({}, UninstallIntroStep::processWide(), std::move(mainQueue)), options_(std::move(options)) {}

const std::shared_ptr<UninstallViewModel>& UninstallFlow::viewModel() {
    // Created on first use and kept, so later calls share one run's state.
    if (!viewModel_) viewModel_ = UninstallViewModel::make(options_.viewModel);
    return viewModel_;
}

void UninstallFlow::beginUninstall(const UninstallKind& kind) {
    const auto& windows = options_.windows;
    // Thrown before anything changes, so the settings window stays open and the close button stays
    // visible.
    if (!windows.hasFlowWindow || !windows.hasFlowWindow(*this)) throw WexBase::Error("Can't get flow window");
    if (windows.closeSettingsWindow) windows.closeSettingsWindow();
    // From here on cancel() does nothing, so a run that has begun cannot be closed that way.
    if (!shouldHideCloseButton_.value()) shouldHideCloseButton_.set(true);
    // Opened before the run starts and handed over to the view model; without the callback it is
    // null.
    UninstallViewModel::ModalSession session = windows.beginModalSession ? windows.beginModalSession(*this) : nullptr;
    viewModel()->start(kind, std::move(session));
}

void UninstallFlow::cancel() {
    if (shouldHideCloseButton_.value() || !options_.windows.closeFlowWindow) return;
    options_.windows.closeFlowWindow(*this);
}

WexFoundation::DiskLog UninstallFlow::logger() const { return WexUI::WexUILog::uninstall(); }

} // namespace Wexlo
