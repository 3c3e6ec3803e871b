#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDevicePairingView.hpp"

namespace Wexlo {

std::shared_ptr<DeviceEnrollmentPairMobileDevicePairingView> DeviceEnrollmentPairMobileDevicePairingView::make(
    std::shared_ptr<MobileDevicePairingStep> step, platform::dispatch::DispatchQueue mainQueue) {
    return std::shared_ptr<DeviceEnrollmentPairMobileDevicePairingView>(
        new DeviceEnrollmentPairMobileDevicePairingView(std::move(step), std::move(mainQueue)));
}

DeviceEnrollmentPairMobileDevicePairingView::DeviceEnrollmentPairMobileDevicePairingView(
    std::shared_ptr<MobileDevicePairingStep> step, platform::dispatch::DispatchQueue mainQueue)
    : step_(std::move(step)), mainQueue_(std::move(mainQueue)) {}

DeviceEnrollmentPairMobileDevicePairingView::~DeviceEnrollmentPairMobileDevicePairingView() { disappear(); }

void DeviceEnrollmentPairMobileDevicePairingView::appear() {
    if (reader_.joinable()) return;
    const auto run = ++run_;
    isRunning_ = true;
    // Each appearance starts a new run with a new stream from the same session.
    reader_ = std::jthread([weak = weak_from_this(), main = mainQueue_, run,
                            events = step_->session()->pair()](std::stop_token stop) mutable {
        while (auto event = events.next(stop)) {
            main.async([weak, run, event = std::move(*event)]() mutable {
                if (const auto self = weak.lock()) self->receive(run, std::move(event));
            });
        }
        if (stop.stop_requested()) return;
        main.async([weak, run] {
            if (const auto self = weak.lock()) self->streamEnded(run);
        });
    });
}

void DeviceEnrollmentPairMobileDevicePairingView::disappear() {
    if (!reader_.joinable()) return;
    ++run_;
    isRunning_ = false;
    // The reader only posts to the main queue, so joining here cannot wait
    // on it; its stream goes with it, which cancels the session's run.
    reader_.request_stop();
    reader_.join();
    reader_ = {};
}

void DeviceEnrollmentPairMobileDevicePairingView::receive(std::uint64_t run, Event event) {
    if (run != run_) return;
    state_ = std::move(event);
    changes_.send(0);
}

void DeviceEnrollmentPairMobileDevicePairingView::streamEnded(std::uint64_t run) {
    if (run != run_) return;
    isRunning_ = false;
    // Only a pairing that ended paired finishes the step.
    if (state_ && state_->get<Event::Paired>()) step_->setFinished(true);
    changes_.send(0);
}

} // namespace Wexlo
