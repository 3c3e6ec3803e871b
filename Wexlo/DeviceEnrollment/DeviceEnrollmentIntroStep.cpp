/*
 * Records which kind of device the user picks and moves the enrollment flow on, leaving the
 * selection on the step for the flow to read.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

const std::string& DeviceEnrollmentIntroStep::stepID() {
    static const std::string id = "DeviceEnrollmentIntroStep";
    return id;
}

DeviceEnrollmentIntroStep::DeviceEnrollmentIntroStep() : DeviceEnrollmentBaseStep(stepID()) {}

void DeviceEnrollmentIntroStep::setSelectedType(std::optional<DeviceEnrollmentType> type) {
    if (selectedType_.value() == type) return;
    selectedType_.set(std::move(type));
}

void DeviceEnrollmentIntroStep::chooseType(const DeviceEnrollmentType& type) {
    // The selection must be stored before the flow moves, because DeviceEnrollmentFlow::nextStep()
    // reads it from this step and finishes the flow when it is absent. Picking the same type again
    // publishes no change but still moves on.
    setSelectedType(type);
    if (const auto flow = enrollmentFlow()) flow->next();
}

std::string DeviceEnrollmentIntroStep::title() const { return WexloStrings::loc_DeviceEnrollmentIntroTitle(); }

std::optional<std::string> DeviceEnrollmentIntroStep::subtitle() const { return WexloStrings::loc_DeviceEnrollmentIntroSubtitle(); }

} // namespace Wexlo
