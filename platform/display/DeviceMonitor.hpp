#pragma once

// The kernel's device events (added, removed, changed) of a few subsystems
// ("backlight", "leds", "drm"), from a libudev monitor on a thread of its own.
//
// GUARANTEES
// - start() answers none when udev cannot be reached (no netlink socket, as
//   in some containers); callers then see no hot-plug.
// - onEvent runs on the monitor's thread, one event at a time; it hands the
//   event on to its own queue.
// - Destroying the monitor stops its thread; no onEvent starts after that.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::display {

struct DeviceEvent {
    std::string subsystem; // "backlight", "leds", "drm"
    std::string action;    // "add", "remove", "change"
    std::string name;      // the device's sysfs name ("intel_backlight", "card0-eDP-1")
};

class DeviceMonitor {
public:
    static std::unique_ptr<DeviceMonitor> start(const std::vector<std::string>& subsystems,
                                                std::function<void(const DeviceEvent&)> onEvent);
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

private:
    struct Handles;
    DeviceMonitor() = default;

    std::unique_ptr<Handles> handles_;
    std::thread thread_;
};

} // namespace platform::display
