/*
 * Builds the base window first, then calls the caller's factory with the flow and keeps the
 * content it sets.
 */
#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"

namespace Wexlo {

AppOnboardingWindow::AppOnboardingWindow(const std::shared_ptr<AppOnboardingFlow>& flow, const ContentView& contentView,
                                         QWidget* parent)
    : OnboardingFlowWindow(flow, parent), content_(setContent(contentView(flow))) {
    setObjectName("onboardingWindow");
}

} // namespace Wexlo
