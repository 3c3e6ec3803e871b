#pragma once

// The source of this computer's power state as a device: its current value
// (none until the first change after activation) and its changes.

#include "WexBase/Cancellable.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <functional>
#include <optional>

namespace WexCore {

class HostDevicePowerSourceProviding {
public:
    virtual ~HostDevicePowerSourceProviding() = default;
    virtual std::optional<WexFoundation::Device> currentState() const = 0;
    // Calls `receive` with the current value at once, then with each change,
    // until the token ends.
    [[nodiscard]] virtual WexBase::Cancellable observeCurrentState(
        std::function<void(const std::optional<WexFoundation::Device>&)> receive) const = 0;
};

} // namespace WexCore
