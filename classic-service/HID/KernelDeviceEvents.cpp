/*
 * Wraps a udev monitor as an event source whose token owns the monitor, so following lasts as long
 * as the token does.
 */
#include "classic-service/HID/KernelDeviceEvents.hpp"

#include <memory>

namespace ClassicPeerAgent {

KernelDeviceEvents udevDeviceEvents() {
    return [](const std::vector<std::string>& subsystems,
              KernelDeviceEventHandler handler) -> std::optional<WexBase::Cancellable> {
        std::shared_ptr<platform::display::DeviceMonitor> monitor =
            platform::display::DeviceMonitor::start(subsystems, std::move(handler));
        if (!monitor) return std::nullopt;
        // The closure holds the last reference; cancelling drops it and ends the monitor.
        return WexBase::Cancellable([monitor]() mutable { monitor.reset(); });
    };
}

} // namespace ClassicPeerAgent
