#pragma once

// The kernel's radio switches (/sys/class/rfkill/rfkillN/{type,soft,hard}):
// whether a Bluetooth radio is blocked by software or by a hardware switch.
// The root is a parameter so that tests point it at a folder of their own.

#include <filesystem>

namespace platform::bluetooth {

// True when any Bluetooth switch under root is blocked (soft or hard).
// A missing or unreadable root counts as not blocked.
bool isBluetoothBlocked(const std::filesystem::path& root = "/sys/class/rfkill");

} // namespace platform::bluetooth
