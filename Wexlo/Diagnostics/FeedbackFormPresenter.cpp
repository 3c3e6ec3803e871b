/*
 * Puts the feedback form in a window and ties the lifetimes of presenter, model and window
 * together. instantiate() merges and sorts the steps, make() builds the presenter, and present()
 * creates the window over a model made on first need. While a window is built, the presenter holds
 * the controller and the form's close action holds the presenter; willClose breaks that loop by
 * moving the controller out.
 */
#include "Wexlo/Diagnostics/FeedbackFormPresenter.hpp"

#include "WexUI/Qt/HostingWindowController.hpp"
#include "WexUI/Qt/WindowFrame.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "feedback-core/Diagnosis/BuiltInDiagnosisSteps.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <QQuickView>

#include <algorithm>

namespace Wexlo {

namespace {

// Restoring and saving must use the same key; a new name would leave frames already saved unread.
constexpr const char* kFrameName = "FeedbackFormV2";
constexpr int kWidth = 620;
constexpr int kHeight = 400;

} // namespace

FeedbackFormPresenter::StepTypes& FeedbackFormPresenter::customDiagnostics() {
    // Built at the first call, so it can be filled during start-up. instantiate() copies the list,
    // so later changes do not reach existing presenters.
    static StepTypes types;
    return types;
}

std::shared_ptr<FeedbackFormPresenter> FeedbackFormPresenter::instantiate(
    std::shared_ptr<const TellkitCore::FeedbackFormClient> client, Options options) {
    auto steps = TellkitCore::builtInDiagnosisSteps();
    const auto& custom = customDiagnostics();
    steps.insert(steps.end(), custom.begin(), custom.end());
    // Stable: of equal orders, the library's come first, the custom ones in their listed order.
    std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    return make(std::move(steps), std::move(client), std::move(options));
}

std::shared_ptr<FeedbackFormPresenter> FeedbackFormPresenter::make(
    StepTypes steps, std::shared_ptr<const TellkitCore::FeedbackFormClient> client, Options options) {
    // make_shared cannot reach the private constructor. Shared ownership is required because the
    // callbacks use weak_from_this() and shared_from_this().
    return std::shared_ptr<FeedbackFormPresenter>(
        new FeedbackFormPresenter(std::move(steps), std::move(client), std::move(options)));
}

FeedbackFormPresenter::FeedbackFormPresenter(StepTypes steps, std::shared_ptr<const TellkitCore::FeedbackFormClient> client,
                                             Options options)
    : steps_(std::move(steps)),
      apiClient_(std::move(client)),
      options_(std::move(options)),
      mainQueue_(options_.mainQueue.value_or(platform::dispatch::mainQueue())) {}

FeedbackFormPresenter::~FeedbackFormPresenter() = default;

const std::shared_ptr<TellkitCore::FeedbackFormViewModel>& FeedbackFormPresenter::viewModel() {
    if (viewModel_) return viewModel_;
    auto options = options_.model;
    auto& deadline = options.runnerOptions.stepDeadline;
    // The deadline is only raised: 120 s with a minimum of 300 s becomes 300 s, while a minimum of
    // 60 s leaves it at 120 s.
    deadline = std::max(deadline, options_.minimumStepDeadline);
    if (!options.screens) options.screens = TellkitUI::FeedbackWindow::screens();
    viewModel_ = TellkitCore::FeedbackFormViewModel::make(
        steps_, apiClient_, {}, isMarrekUser,
        [weak = weak_from_this()] {
            const auto self = weak.lock();
            if (!self) return;
            // Called through a copy, so a handler may replace the member while it runs. An empty
            // function is skipped, since calling one throws.
            const auto handler = self->openMarrekSupportPageHandler;
            if (handler) handler();
        },
        std::move(options));
    return viewModel_;
}

std::shared_ptr<WexUI::HostingWindowController> FeedbackFormPresenter::makeWindowController() {
    // Both window callbacks capture this raw pointer, so a caller's Defaults must outlive the
    // window.
    auto* settings = options_.settings ? options_.settings : &platform::defaults::Defaults::standard();
    // The close action holds the presenter: an open window keeps it.
    auto root = std::make_unique<TellkitUI::FeedbackWindow>(
        viewModel(), [self = shared_from_this()] { self->closeForm(); }, checkForUpdatesHandler, options_.window);
    auto controller = std::make_shared<WexUI::HostingWindowController>(std::move(root), [settings](QObject& root) -> QWindow& {
        // The cast holds because the root handed to this controller is the FeedbackWindow made
        // above.
        auto& window = static_cast<TellkitUI::FeedbackWindow&>(root).view();
        // Titled, closable, minimizable and resizable. The title bar stays
        // the window manager's: Qt has no transparent one to draw under.
        window.setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint);
        // The default size is set before the restore, so that a saved frame can override it.
        window.resize(kWidth, kHeight);
        window.setTitle(QString::fromStdString(WexFoundation::LocalizedStrings::loc_SendFeedbackTitle()));
        WexUI::restoreWindowFrame(window, *settings, kFrameName);
        return window;
    });
    controller->willClose = [weak = weak_from_this(), settings](WexUI::HostingWindowController& closing) {
        const auto self = weak.lock();
        if (!self) return;
        WexUI::saveWindowFrame(*closing.window(), *settings, kFrameName);
        // Released on the next turn: the window is still closing.
        self->mainQueue_.async([released = std::move(self->windowController_)] {});
        // windowController_ is already empty here, so a handler that calls present() gets a new
        // window.
        const auto handler = self->windowDidClose;
        if (handler) handler();
    };
    return controller;
}

QWindow* FeedbackFormPresenter::window() const { return windowController_ ? windowController_->window() : nullptr; }

void FeedbackFormPresenter::present(const std::any& sender) {
    if (!windowController_) windowController_ = makeWindowController();
    // Passed on even when unset, and before the window is shown.
    viewModel()->setPreSelectedReasonID(preSelectedReasonID);
    windowController_->showWindow(sender);
    // Every time, so each presentation ends centred, also over a restored frame.
    mainQueue_.async([controller = windowController_] {
        // The window may have closed before this turn. The captured pointer keeps the controller
        // alive, and a null window is skipped.
        if (auto* window = controller->window()) WexUI::centerWindow(*window);
    });
}

void FeedbackFormPresenter::closeForm() {
    // The window is closed before the owner hears of the submission. The model belongs to the
    // presenter, so its state and feedback can still be read afterwards.
    if (windowController_) windowController_->close();
    const auto& model = viewModel();
    if (model->state().value().kind() != TellkitCore::FeedbackFormViewModel::State::Case::submitted) return;
    const auto handler = didSubmitFeedback;
    if (handler) handler(model->feedback().value());
}

} // namespace Wexlo
