#pragma once

// The onboarding window: WexUI's step machine window over an
// AppOnboardingFlow, with the content the settings application builds (an
// AppOnboardingScreen). The window holds the flow weakly; the screen inside
// owns it. The flow disables the close shortcut, so the standard Close key
// does not close this window (closing it otherwise leaves onboarding due).
//
//   auto* window = new AppOnboardingWindow(flow, [&](const std::shared_ptr<AppOnboardingFlow>& flow) {
//       return new AppOnboardingScreen({.steps = {.flow = flow}, .presentFeedbackForm = feedback});
//   });
//   window->show();

#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"

#include "WexUI/Qt/Onboarding/OnboardingFlowWindow.hpp"

#include <functional>
#include <memory>

namespace Wexlo {

class AppOnboardingWindow : public WexUI::OnboardingFlowWindow {
public:
    using ContentView = std::function<QWidget*(const std::shared_ptr<AppOnboardingFlow>& flow)>;

    AppOnboardingWindow(const std::shared_ptr<AppOnboardingFlow>& flow, const ContentView& contentView,
                        QWidget* parent = nullptr);

    // What contentView made, now inside the window.
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
};

} // namespace Wexlo
