#pragma once

// The kernel's device events (udev "add", "change", "remove") of chosen
// subsystems, as a function the HID parts of the service take in their
// options, so that tests hand in events of their own.
//
//   auto events = udevDeviceEvents();
//   auto token = events({"power_supply"}, [](const platform::display::DeviceEvent& event) { ... });
//   if (!token) ...   // udev cannot be reached (no netlink socket): no events

#include "platform/display/DeviceMonitor.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ClassicPeerAgent {

using KernelDeviceEventHandler = std::function<void(const platform::display::DeviceEvent&)>;
// Starts following; the handler runs on a thread of the source's own, one
// event at a time, until the token is cancelled. None when udev cannot be reached.
using KernelDeviceEvents =
    std::function<std::optional<WexBase::Cancellable>(const std::vector<std::string>& subsystems, KernelDeviceEventHandler)>;

// The events of the running system, from a libudev monitor.
KernelDeviceEvents udevDeviceEvents();

} // namespace ClassicPeerAgent
