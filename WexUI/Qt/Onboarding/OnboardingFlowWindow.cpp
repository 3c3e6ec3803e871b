/*
 * Connects a step flow to its widgets in both directions. Button presses travel through onFlow to
 * the flow's main queue, while the flow's announcements are brought to the window's thread, stored
 * in members and drawn by render. A new step goes through follow, which swaps the step
 * subscriptions before drawing. render rebuilds the whole picture from the current step and the
 * stored flags, so any change can simply call it again.
 */
#include "WexUI/Qt/Onboarding/OnboardingFlowWindow.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"
#include "WexUI/Qt/Onboarding/OnboardingButtons.hpp"
#include "WexUI/Qt/Onboarding/OnboardingNavigation.hpp"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QShortcut>
#include <QVBoxLayout>

namespace WexUI {

namespace {

// Runs work on the window's thread: at once when already there, queued
// otherwise; dropped when the window is gone first.
template <class F>
void onWindowThread(QWidget* window, F work) {
    QMetaObject::invokeMethod(window, std::move(work), Qt::AutoConnection);
}

} // namespace

OnboardingFlowWindow::OnboardingFlowWindow(const std::shared_ptr<OnboardingFlow>& flow, QWidget* parent)
    : QWidget(parent), flow_(flow), navigation_(new OnboardingNavigation(this)), buttons_(new OnboardingButtons(this)),
      error_(new QLabel(this)) {
    setObjectName("onboardingFlowWindow");
    error_->setObjectName("actionError");
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(navigation_, 1);
    layout->addWidget(error_);
    layout->addWidget(buttons_);

    // The inner lambdas capture nothing, which lets them convert to the plain function pointer
    // that onFlow takes.
    buttons_->onDefault = [this] { onFlow([](OnboardingFlow& flow) { flow.performDefaultAction(); }); };
    buttons_->onSecondary = [this] { onFlow([](OnboardingFlow& flow) { flow.performSecondaryAction(); }); };
    buttons_->onTertiary = [this] { onFlow([](OnboardingFlow& flow) { flow.performTertiaryAction(); }); };

    // A null flow leaves an inert window: nothing is subscribed, and onFlow finds no flow to lock.
    if (!flow) return;
    if (!flow->disablesCloseWindowKeyboardShortcut()) {
        auto* closeShortcut = new QShortcut(QKeySequence::Close, this);
        connect(closeShortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // The queued work holds its own shared pointer, so the step stays alive until follow runs.
    flowObservations_.push_back(flow->stepChanges().sink([this](const std::shared_ptr<OnboardingStep>& step) {
        onWindowThread(this, [this, step] { follow(step); });
    }));
    flowObservations_.push_back(flow->actionErrorChanges().sink([this](const std::optional<std::string>& error) {
        onWindowThread(this, [this, error] {
            actionError_ = error;
            render();
        });
    }));
    flowObservations_.push_back(flow->finishedChanges().sink([this](bool finished) {
        if (finished) onWindowThread(this, [this] { close(); });
    }));
}

OnboardingFlowWindow::~OnboardingFlowWindow() {
    // Deliveries end before the members they use.
    flowObservations_.clear();
    stepObservations_.clear();
}

void OnboardingFlowWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again after each hide, so the flag keeps activation to the first one.
    if (activated_) return;
    activated_ = true;
    onFlow([](OnboardingFlow& flow) { flow.activate(); });
}

// The flow is locked twice: here to reach its queue, and again when the work runs. The queued work
// holds just a weak pointer, so waiting work does not prolong the flow's life and is skipped if
// the flow ends first.
void OnboardingFlowWindow::onFlow(void (*member)(OnboardingFlow&)) {
    const auto flow = flow_.lock();
    if (!flow) return;
    flow->mainQueue().async([weak = flow_, member] {
        if (const auto flow = weak.lock()) member(*flow);
    });
}

void OnboardingFlowWindow::follow(std::shared_ptr<OnboardingStep> step) {
    stepObservations_.clear();
    step_ = std::move(step);
    // These flags described the previous step. Without the reset, a step left while loading would
    // pass its spinner and disabled button on to the next one until that step announced its own
    // values.
    isLoading_ = false;
    defaultDisabled_ = false;
    if (step_) {
        stepObservations_.push_back(step_->isLoadingChanges().sink([this](bool loading) {
            onWindowThread(this, [this, loading] {
                isLoading_ = loading;
                render();
            });
        }));
        stepObservations_.push_back(step_->defaultButtonDisabledChanges().sink([this](bool disabled) {
            onWindowThread(this, [this, disabled] {
                defaultDisabled_ = disabled;
                render();
            });
        }));
        // Which property changed does not matter, as render reads all the step's texts again.
        stepObservations_.push_back(
            step_->propertyChanges().sink([this](int) { onWindowThread(this, [this] { render(); }); }));
    }
    render();
}

QWidget* OnboardingFlowWindow::setContent(QWidget* content) {
    // Call this once per window: a widget holds one layout, and Qt refuses to install a second.
    // The content area becomes the content's parent and so owns it.
    auto* layout = new QVBoxLayout(navigation_->contentArea());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    return content;
}

bool OnboardingFlowWindow::showsButtons(const OnboardingStep& step) const { return !step.hidesNavigation(); }

void OnboardingFlowWindow::render() {
    // Drawn before the step is checked, so an error shows even when there is no current step.
    error_->setText(actionError_ ? QString::fromStdString(*actionError_) : QString());
    error_->setVisible(actionError_.has_value());
    if (!step_) {
        // Empty states clear the header texts and hide all three buttons and the spinner; the
        // window title keeps its last value.
        navigation_->setHeader({});
        buttons_->setState({});
        return;
    }
    setWindowTitle(QString::fromStdString(step_->title()));
    navigation_->setHeader({.title = step_->title(),
                            .subtitle = step_->subtitle(),
                            .hidden = step_->hidesHeader(),
                            .minimumContentHeight =
                                step_->minimumContentHeight().value_or(OnboardingStep::kDefaultMinimumContentHeight)});
    // The navigation is the bar of buttons; the step's content stays.
    buttons_->setVisible(showsButtons(*step_));
    // The titles are read from the step now, while the two flags are the last values announced to
    // this window.
    buttons_->setState({.defaultTitle = step_->defaultButtonTitle(),
                        .secondaryTitle = step_->secondaryButtonTitle(),
                        .tertiaryTitle = step_->tertiaryButtonTitle(),
                        .isLoading = isLoading_,
                        .defaultDisabled = defaultDisabled_});
}

} // namespace WexUI
