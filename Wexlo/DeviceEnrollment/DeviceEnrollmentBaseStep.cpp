/*
 * Links an enrollment step to the flow that holds it: a checked cast finds the flow, and the other
 * helpers return null or do nothing when that cast fails.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentBaseStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace Wexlo {

std::shared_ptr<DeviceEnrollmentFlow> DeviceEnrollmentBaseStep::enrollmentFlow() const {
    return std::dynamic_pointer_cast<DeviceEnrollmentFlow>(flow());
}

std::shared_ptr<WexUI::OnboardingStep> DeviceEnrollmentBaseStep::firstStepOfFlow() const {
    const auto flow = enrollmentFlow();
    if (!flow) return nullptr;
    const auto steps = flow->steps();
    return steps.empty() ? nullptr : steps.front();
}

void DeviceEnrollmentBaseStep::onFlowQueue(const std::function<void(DeviceEnrollmentFlow&)>& work) const {
    const auto flow = enrollmentFlow();
    if (!flow) return;
    // A caller already on the main queue runs the work inline, since waiting there for itself
    // would deadlock. The lambda can capture locals by reference because the call waits for the
    // work.
    platform::dispatch::waitOnMain(flow->mainQueue(), [&] { work(*flow); }, platform::dispatch::WhenOnMain::runInline);
}

} // namespace Wexlo
