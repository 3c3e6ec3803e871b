#pragma once

// The kernel's radio switches (/sys/class/rfkill/rfkillN/{type,soft,hard}):
// whether a Bluetooth radio is blocked by software or by a hardware switch.
// The root is a parameter so that tests point it at a folder of their own.

#include <filesystem>

namespace platform::bluetooth {

// How the Bluetooth switches under a root are set: each flag is true when
// any Bluetooth switch has it. A missing or unreadable root blocks nothing.
struct RfkillBlock {
    // Blocked by software (rfkill, the desktop's switch): the user can undo it.
    bool soft = false;
    // Blocked by a hardware switch or the firmware: no program can undo it.
    bool hard = false;
    friend bool operator==(const RfkillBlock&, const RfkillBlock&) = default;
};

RfkillBlock bluetoothRfkillBlock(const std::filesystem::path& root = "/sys/class/rfkill");

// True when any Bluetooth switch under root is blocked (soft or hard).
bool isBluetoothBlocked(const std::filesystem::path& root = "/sys/class/rfkill");

} // namespace platform::bluetooth
