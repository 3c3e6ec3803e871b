/*
 * Fills the step window with the widget the caller builds from the flow, and shows the buttons on
 * each step.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"

namespace Wexlo {

// The base is constructed first, so setContent can run in the initialiser list.
DeviceEnrollmentWindow::DeviceEnrollmentWindow(const std::shared_ptr<DeviceEnrollmentFlow>& flow, const ContentView& contentView,
                                               QWidget* parent)
    : OnboardingFlowWindow(flow, parent), content_(setContent(contentView(flow))) {
    setObjectName("deviceEnrollmentWindow");
}

bool DeviceEnrollmentWindow::showsButtons(const WexUI::OnboardingStep&) const { return true; }

} // namespace Wexlo
