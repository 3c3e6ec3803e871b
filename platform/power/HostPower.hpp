#pragma once

// This computer's power state, asked afresh on every call (nothing is kept):
//
//   HostPower power;                       // the system bus and /sys
//   if (power.providingPowerSource() == PowerSourceType::acPower && !power.isLowPowerModeEnabled()) ...
//
// - Providing source: UPower's "OnBattery" (org.freedesktop.UPower on the
//   system bus; DBUS_SYSTEM_BUS_ADDRESS moves the bus) when UPower answers,
//   else whether a mains supply of the kernel is online, else none.
// - Low-power mode: power-profiles-daemon's "ActiveProfile"
//   (net.hadess.PowerProfiles) is "power-saver"; false where it does not run.
// Every bus call is bounded by the time-out given. Nothing throws.

#include "platform/power/PowerSupplies.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace platform::power {

enum class PowerSourceType { acPower, battery };

struct HostPowerOptions {
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    // Off: the kernel's supplies alone, and no low-power mode.
    bool useSystemBus = true;
    std::chrono::milliseconds busTimeout{1000};
};

class HostPower {
public:
    explicit HostPower(HostPowerOptions options = {}) : options_(std::move(options)) {}

    std::optional<PowerSourceType> providingPowerSource() const;
    // power-profiles-daemon's active profile ("power-saver", "balanced",
    // "performance"); none where it does not run.
    std::optional<std::string> activePowerProfile() const;
    // The active profile is "power-saver".
    bool isLowPowerModeEnabled() const;
    // UPower's "LidIsClosed"; none where UPower does not answer.
    std::optional<bool> isLidClosed() const;

private:
    HostPowerOptions options_;
};

} // namespace platform::power
