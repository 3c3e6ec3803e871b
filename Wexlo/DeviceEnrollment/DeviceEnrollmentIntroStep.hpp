#pragma once

// The first step of the enrollment flow: the chooser of the kind of device.
// It has no default button; a row click records the kind and moves on.
//
// GUARANTEES
// - setSelectedType() announces only a real change (two absent values are equal).
// - chooseType() records the kind, then moves a DeviceEnrollmentFlow on with
//   next(); under another flow, or none, the step stays. Main queue.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentBaseStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"

#include "WexFoundation/Concurrency/Published.hpp"

#include <optional>
#include <string>

namespace Wexlo {

class DeviceEnrollmentIntroStep : public DeviceEnrollmentBaseStep {
public:
    static const std::string& stepID();

    DeviceEnrollmentIntroStep();

    std::optional<DeviceEnrollmentType> selectedType() const { return selectedType_.value(); }
    WexFoundation::Publisher<std::optional<DeviceEnrollmentType>> selectedTypeChanges() const { return selectedType_.publisher(); }
    void setSelectedType(std::optional<DeviceEnrollmentType> type);

    // A row's action.
    void chooseType(const DeviceEnrollmentType& type);

    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<std::string> defaultButtonTitle() const override { return std::nullopt; }

private:
    WexFoundation::Published<std::optional<DeviceEnrollmentType>> selectedType_;
};

} // namespace Wexlo
