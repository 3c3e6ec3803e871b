#pragma once

// The state and tasks behind the mobile device list: when the view appears it
// asks the helper for a pairing controller on a worker; once one arrives the
// list shows and activates it, and the rows follow its devices; when the
// view goes, the controller is invalidated. A failure is shown in the error
// alert only while the helper is connected: otherwise the helper overlay
// already covers the step, and an alert would repeat it. Nothing is retried
// until the view appears again.
//
// GUARANTEES
// - Main queue (the flow's): state, changes() and the row actions. A
//   controller that arrives after disappear() is dropped unactivated.
//
//   auto view = DeviceEnrollmentPairMobileDeviceStepView::make(step, mainQueue);
//   view->appear();
//   auto token = view->changes().sink([&](int) { show(view->devices()); });

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"

#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <vector>

namespace Wexlo {

class DeviceEnrollmentPairMobileDeviceStepView : public std::enable_shared_from_this<DeviceEnrollmentPairMobileDeviceStepView> {
public:
    static std::shared_ptr<DeviceEnrollmentPairMobileDeviceStepView> make(
        std::shared_ptr<DeviceEnrollmentPairMobileDeviceStep> step, platform::dispatch::DispatchQueue mainQueue);

    void appear();
    void disappear();

    const std::shared_ptr<DeviceEnrollmentPairMobileDeviceStep>& step() const { return step_; }
    // None until the helper answered.
    const std::shared_ptr<WexIMDClient::MobileDevicesPairingController>& pairingController() const { return controller_; }
    // The controller's devices, in its order; none without a controller.
    std::vector<WexIMDClient::UnpairedMobileDevice> devices() const;
    // A row's action: pairs `device` in a new pairing step.
    void pick(const WexIMDClient::UnpairedMobileDevice& device);

    // Sent when the helper's answer was applied (a controller or a failure)
    // and when the controller's devices change.
    WexFoundation::Publisher<int> changes() const { return changes_.publisher(); }

private:
    DeviceEnrollmentPairMobileDeviceStepView(std::shared_ptr<DeviceEnrollmentPairMobileDeviceStep> step,
                                             platform::dispatch::DispatchQueue mainQueue);
    void received(std::shared_ptr<WexIMDClient::MobileDevicesPairingController> controller);
    void failed(const std::string& description);

    const std::shared_ptr<DeviceEnrollmentPairMobileDeviceStep> step_;
    const platform::dispatch::DispatchQueue mainQueue_;
    bool shown_ = false;
    std::shared_ptr<WexIMDClient::MobileDevicesPairingController> controller_;
    WexBase::Cancellable deviceChanges_;
    WexFoundation::Subject<int> changes_;
};

} // namespace Wexlo
