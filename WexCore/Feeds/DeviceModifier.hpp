#pragma once

// A consumer's change to every device the headset feed announces (a custom
// name, say): a device in, the device to use instead out.

#include "WexFoundation/Device/Device.hpp"

#include <memory>
#include <vector>

namespace WexCore {

class DeviceModifier {
public:
    virtual ~DeviceModifier() = default;
    virtual WexFoundation::Device modify(const WexFoundation::Device& device) = 0;
};

// The device after each modifier in list order; unchanged for an empty list.
inline WexFoundation::Device applying(WexFoundation::Device device,
                                      const std::vector<std::shared_ptr<DeviceModifier>>& modifiers) {
    for (const auto& modifier : modifiers) device = modifier->modify(device);
    return device;
}

} // namespace WexCore
