#pragma once

// The settings application's way into the feedback form: it fixes the
// diagnosis steps of a report (the library's, then customDiagnostics(),
// sorted stably by order), makes the form's model once, builds the window
// that hosts the form, shows it on request and tells its owner when feedback
// was submitted and when the window has closed.
//
// GUARANTEES
// - Main thread only.
// - The model is made on first need and kept for the presenter's life: a
//   later present() builds a new window over the same model, state and all.
//   Its runner gives every step at least Options::minimumStepDeadline.
// - present() builds the window unless one is open, hands the preselected
//   reason to the model, shows the window, and centres it on the next turn
//   of the main queue, on every call (also over a restored frame).
// - The form's close action holds the presenter strongly, so an open window
//   keeps its presenter; the window's close callback and the model's
//   regional-support action hold it weakly and do nothing once it is gone.
// - Whatever closes the window, windowDidClose runs once per window and the
//   window is released (on the next main-queue turn: it is still closing).
//   didSubmitFeedback runs only from the form's close action, only in the
//   submitted state.
// - The window's frame is kept under "FeedbackFormV2" in the settings.
//
//   FeedbackFormPresenter::customDiagnostics() = {DeviceListDumpStep::type(...), ...};
//   auto presenter = FeedbackFormPresenter::instantiate(client, options);
//   presenter->preSelectedReasonID = 3;
//   presenter->present();

#include "feedback-core/Diagnosis/DiagnosisStep.hpp"
#include "feedback-core/FeedbackFormClient.hpp"
#include "feedback-core/Form/FeedbackFormViewModel.hpp"
#include "feedback-ui/FeedbackWindow.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWindow;

namespace platform::defaults {
class Defaults;
}
namespace WexUI {
class HostingWindowController;
}

namespace Wexlo {

class FeedbackFormPresenter : public std::enable_shared_from_this<FeedbackFormPresenter> {
public:
    using StepTypes = std::vector<TellkitCore::DiagnosisStepType>;

    struct Options {
        // The model's options; FeedbackWindow::screens() when they list none.
        TellkitCore::FeedbackFormViewModel::Options model{};
        // The runner's deadline is raised to this: the settings application
        // passes ProcessDiagnosticsStep::maximumDuration(), which the
        // runner's 120 s would cut short.
        std::chrono::milliseconds minimumStepDeadline{std::chrono::seconds(120)};
        // The window's services; the workspace is required.
        TellkitUI::FeedbackWindow::Services window{};
        // Where the window's frame is kept; Defaults::standard() when null.
        platform::defaults::Defaults* settings = nullptr;
        // The main queue (centring, releasing a closed window); the process's when none.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
    };

    // The application's own step types, read by each instantiate(); empty at first.
    static StepTypes& customDiagnostics();
    // The library's steps and customDiagnostics(), sorted stably by order.
    static std::shared_ptr<FeedbackFormPresenter> instantiate(std::shared_ptr<const TellkitCore::FeedbackFormClient> client,
                                                              Options options);
    static std::shared_ptr<FeedbackFormPresenter> make(StepTypes steps,
                                                       std::shared_ptr<const TellkitCore::FeedbackFormClient> client,
                                                       Options options);
    ~FeedbackFormPresenter();
    FeedbackFormPresenter(const FeedbackFormPresenter&) = delete;
    FeedbackFormPresenter& operator=(const FeedbackFormPresenter&) = delete;

    // Each time the form's window has closed.
    std::function<void()> windowDidClose = [] {};
    // The form's "Check for Updates"; a window keeps the one it was built with.
    std::function<void()> checkForUpdatesHandler = [] {};
    // The regional-support action, looked up each time the form invokes it.
    std::function<void()> openMarrekSupportPageHandler = [] {};
    // Read once, when the model is made.
    bool isMarrekUser = false;
    // Handed to the model by every present().
    std::optional<std::int64_t> preSelectedReasonID{};
    // With the submitted feedback, when the user closes a submitted form.
    std::function<void(const TellkitCore::Feedback&)> didSubmitFeedback = [](const TellkitCore::Feedback&) {};

    const StepTypes& steps() const { return steps_; }
    const std::shared_ptr<const TellkitCore::FeedbackFormClient>& apiClient() const { return apiClient_; }

    // Shows the form; the sender (the control that asked) is passed on.
    void present(const std::any& sender = {});
    // The form's window while one is built; none otherwise.
    QWindow* window() const;

    const std::shared_ptr<TellkitCore::FeedbackFormViewModel>& viewModelForTesting() { return viewModel(); }

private:
    FeedbackFormPresenter(StepTypes steps, std::shared_ptr<const TellkitCore::FeedbackFormClient> client, Options options);

    const std::shared_ptr<TellkitCore::FeedbackFormViewModel>& viewModel();
    std::shared_ptr<WexUI::HostingWindowController> makeWindowController();
    // The form's own close control.
    void closeForm();

    const StepTypes steps_;
    const std::shared_ptr<const TellkitCore::FeedbackFormClient> apiClient_;
    const Options options_;
    const platform::dispatch::DispatchQueue mainQueue_;
    std::shared_ptr<TellkitCore::FeedbackFormViewModel> viewModel_;
    std::shared_ptr<WexUI::HostingWindowController> windowController_;
};

} // namespace Wexlo
