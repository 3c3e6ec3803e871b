/*
 * Fetches a pairing controller on a worker and keeps it for as long as the list is shown. appear()
 * starts the request, its outcome is posted to the main queue, and received() or failed() applies
 * it there if the view is still shown. State is touched on that queue only, which is why there is
 * no lock.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStepView.hpp"

#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"

namespace Wexlo {

using WexIMDClient::MobileDevicesPairingController;

std::shared_ptr<DeviceEnrollmentPairMobileDeviceStepView> DeviceEnrollmentPairMobileDeviceStepView::make(
    std::shared_ptr<DeviceEnrollmentPairMobileDeviceStep> step, platform::dispatch::DispatchQueue mainQueue) {
    return std::shared_ptr<DeviceEnrollmentPairMobileDeviceStepView>(
        new DeviceEnrollmentPairMobileDeviceStepView(std::move(step), std::move(mainQueue)));
}

DeviceEnrollmentPairMobileDeviceStepView::DeviceEnrollmentPairMobileDeviceStepView(
    std::shared_ptr<DeviceEnrollmentPairMobileDeviceStep> step, platform::dispatch::DispatchQueue mainQueue)
    : step_(std::move(step)), mainQueue_(std::move(mainQueue)) {}

void DeviceEnrollmentPairMobileDeviceStepView::appear() {
    // A second appear() without a disappear() between them starts no second request. The flag
    // stays set even when the services offer no factory.
    if (std::exchange(shown_, true)) return;
    const auto services = step_->services();
    if (!services || !services->createMobileDevicePairingController) return;
    // The worker gets copies and a weak pointer, never the view itself, so a slow helper neither
    // keeps the view alive nor reads its members from another thread.
    WexFoundation::Task<>::start(
        [weak = weak_from_this(), create = services->createMobileDevicePairingController, main = mainQueue_] {
            std::shared_ptr<MobileDevicesPairingController> controller;
            std::string failure;
            try {
                controller = create();
            } catch (const std::exception& error) {
                failure = LodoFoundation::describe(error);
            }
            main.async([weak, controller, failure] {
                const auto self = weak.lock();
                if (!self) return;
                if (controller) return self->received(controller);
                self->failed(failure);
            });
        },
        WexFoundation::TaskPriority::userInitiated);
}

void DeviceEnrollmentPairMobileDeviceStepView::disappear() {
    if (!std::exchange(shown_, false)) return;
    // Unsubscribed before the invalidation, so a change announced by invalidate() isn't passed on
    // to a list that is going away.
    deviceChanges_ = {};
    if (controller_) controller_->invalidate();
}

void DeviceEnrollmentPairMobileDeviceStepView::received(std::shared_ptr<MobileDevicesPairingController> controller) {
    if (!shown_) return;
    controller_ = std::move(controller);
    // Subscribed before activate(), so a device change announced during activation already reaches
    // the list.
    deviceChanges_ = controller_->changes().sink([weak = weak_from_this()](const MobileDevicesPairingController::Property& property) {
        if (property != MobileDevicesPairingController::Property::devices) return;
        if (const auto self = weak.lock()) self->changes_.send(1);
    });
    controller_->activate();
    changes_.send(0);
}

void DeviceEnrollmentPairMobileDeviceStepView::failed(const std::string& description) {
    if (!shown_) return;
    const auto& services = step_->services();
    // With the helper down its overlay covers the step: no alert on top.
    const bool connected = services->hasHelperConnection && services->hasHelperConnection();
    step_->logger().errorLog("Failed to create pairing controller: " + description);
    if (connected && services->alerts) {
        services->alerts->present({.messageText = description, .style = platform::ui::Alert::Style::critical}, [](int) {});
    }
    changes_.send(0);
}

std::vector<WexIMDClient::UnpairedMobileDevice> DeviceEnrollmentPairMobileDeviceStepView::devices() const {
    return controller_ ? controller_->devices() : std::vector<WexIMDClient::UnpairedMobileDevice>{};
}

void DeviceEnrollmentPairMobileDeviceStepView::pick(const WexIMDClient::UnpairedMobileDevice& device) {
    if (controller_) step_->startPairing(*controller_, device);
}

} // namespace Wexlo
