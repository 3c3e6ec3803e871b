#pragma once

// The removed devices of the chosen kind, shown before its pairing step so
// the user can bring one back with one click. "Pair a New Device" moves on
// to the pairing step; "Back" returns to the first step of the flow.
//
// GUARANTEES
// - ignoredDevices() is read from the registry once, at creation, and sorted
//   stably by display name as a file browser orders names ("Name 2" before
//   "Name 10"); equal names keep the registry's order. It never changes
//   afterwards: a restored device stays listed while the step lives.
// - needsToRun() is false for an empty list, so the flow passes over it.
// - restoreDevice() (main queue) unmarks the device in the registry. A
//   mobile device is then refreshed by the helper off the main queue while
//   restoringDeviceID() holds its id and isLoading() is true; the flow
//   finishes when it succeeds while the step is current. A failure is
//   logged and shown only while the step is current. Any other kind
//   finishes the flow at once. A call while a restore runs does nothing.
// - A failed refresh leaves the device restored in the registry: the
//   restore itself succeeded.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentBaseStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"

#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <optional>
#include <string>
#include <vector>

namespace Wexlo {

class DeviceEnrollmentIgnoredDevicesStep : public DeviceEnrollmentBaseStep {
public:
    static const std::string& stepID();

    // Without a list, the registry's removed devices of the type's kind.
    DeviceEnrollmentIgnoredDevicesStep(DeviceEnrollmentType enrollmentType,
                                       std::optional<std::vector<WexFoundation::DeviceDescription>> ignoredDevices,
                                       DeviceEnrollmentServicesPtr services);

    const DeviceEnrollmentType& enrollmentType() const { return enrollmentType_; }
    const std::vector<WexFoundation::DeviceDescription>& ignoredDevices() const { return ignoredDevices_; }
    // The name a row shows for a device.
    std::string displayName(const WexFoundation::DeviceDescription& device) const;

    std::optional<std::string> restoringDeviceID() const { return restoringDeviceID_.value(); }
    WexFoundation::Publisher<std::optional<std::string>> restoringDeviceIDChanges() const { return restoringDeviceID_.publisher(); }

    // A row's action (main queue).
    void restoreDevice(const WexFoundation::DeviceDescription& device);

    std::string title() const override;
    std::optional<std::string> subtitle() const override;
    std::optional<std::string> defaultButtonTitle() const override;
    std::optional<std::string> tertiaryButtonTitle() const override;
    bool wantsSafeAreaBackdrop() const override { return true; }
    bool needsToRun(std::stop_token stop) override;
    void performTertiaryAction(std::stop_token stop) override;

private:
    void refreshRestoredMobileDevice(WexFoundation::DeviceDescription device);
    void setRestoringDeviceID(std::optional<std::string> id);
    bool isCurrentStep() const;

    const DeviceEnrollmentType enrollmentType_;
    const DeviceEnrollmentServicesPtr services_;
    const std::vector<WexFoundation::DeviceDescription> ignoredDevices_;
    WexFoundation::Published<std::optional<std::string>> restoringDeviceID_;
    // Refreshes run here, off the main queue.
    const platform::dispatch::DispatchQueue restoreQueue_;
};

} // namespace Wexlo
