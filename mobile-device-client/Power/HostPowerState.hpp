#pragma once

// This computer's power state as the refresh planning reads it: whether it
// draws power from an AC adapter, and whether low-power mode is on. Asked
// afresh on every call (platform::power); never fails.

#include "platform/power/HostPower.hpp"

namespace WexIMDClient {

struct HostPowerState {
    // False when the providing source is a battery or cannot be told.
    bool onACPower = false;
    bool lowPowerModeEnabled = false;

    // On AC power with low-power mode off.
    bool isOnWallPower() const { return onACPower && !lowPowerModeEnabled; }

    friend bool operator==(const HostPowerState&, const HostPowerState&) = default;
};

HostPowerState hostPowerState(const platform::power::HostPower& power = platform::power::HostPower());

} // namespace WexIMDClient
