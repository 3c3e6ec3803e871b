#pragma once

// How views of the live devices (the tray) name a device and whether they
// list it: from the device registry, whose custom names and removed
// devices the settings application's Devices pane writes. Every member is
// optional: the device's own name, every device listed, nothing followed.

#include "WexFoundation/Device/Device.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <string>

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexloHelper {

struct TrayDeviceNaming {
    std::function<std::string(const WexFoundation::Device&)> displayName{};
    // False for a device removed from Wexlo.
    std::function<bool(const WexFoundation::Device&)> isListed{};
    // Runs `changed` (on any thread) after each change of the names or of
    // the removed devices, in this process or another, until the token ends.
    std::function<WexBase::Cancellable(std::function<void()> changed)> observe{};
};

// The registry's display names and removed devices, followed through the
// persistent registry's device observation; once the registry has ended,
// the devices' own names and every device listed.
TrayDeviceNaming registryNaming(std::weak_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);

} // namespace WexloHelper
