#pragma once

// The window that shows a step machine (OnboardingFlow): the navigation
// (title, subtitle, the step's content) over the buttons' bar, and the last
// action's error.
//
// GUARANTEES
// - The flow is held weakly: the window never keeps it alive, and once it
//   is gone the buttons do nothing.
// - The flow's members run on its main queue; the window follows its
//   changes (current step, the step's properties, isLoading,
//   defaultButtonDisabled, actionError) on the window's thread, using the
//   values the flow announces. It reads the step's texts there too: the
//   flow's main queue is expected to be the one the Qt loop drives.
// - The first time the window shows, it activates the flow. When the flow
//   finishes, the window closes.
// - The close shortcut closes the window unless the flow disables it.
//
//   auto window = std::make_unique<WexUI::OnboardingFlowWindow>(flow);
//   window->show();

#include "WexBase/Cancellable.hpp"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace WexUI {

class OnboardingButtons;
class OnboardingFlow;
class OnboardingNavigation;
class OnboardingStep;

class OnboardingFlowWindow : public QWidget {
public:
    explicit OnboardingFlowWindow(const std::shared_ptr<OnboardingFlow>& flow, QWidget* parent = nullptr);
    ~OnboardingFlowWindow() override;

    OnboardingNavigation& navigation() const { return *navigation_; }
    OnboardingButtons& buttons() const { return *buttons_; }
    // Puts content, centred, in the navigation's content area; returns it.
    QWidget* setContent(QWidget* content);

protected:
    void showEvent(QShowEvent* event) override;
    // Whether the bar shows for the step. Default: unless the step hides its
    // navigation (its content then draws its own buttons).
    virtual bool showsButtons(const OnboardingStep& step) const;

private:
    // Runs member on the flow's main queue while the flow lives.
    void onFlow(void (*member)(OnboardingFlow&));
    void follow(std::shared_ptr<OnboardingStep> step);
    void render();

    std::weak_ptr<OnboardingFlow> flow_;
    OnboardingNavigation* navigation_;
    OnboardingButtons* buttons_;
    QLabel* error_;
    bool activated_ = false;

    // Window-thread state, from the flow's announcements.
    std::shared_ptr<OnboardingStep> step_;
    bool isLoading_ = false;
    bool defaultDisabled_ = false;
    std::optional<std::string> actionError_;

    std::vector<WexBase::Cancellable> flowObservations_;
    std::vector<WexBase::Cancellable> stepObservations_;
};

} // namespace WexUI
