#pragma once

// This machine's identifier as one application may use it: systemd's
// machine ID hashed with the application's own 128-bit ID
// (sd_id128_get_machine_app_specific), so the machine ID itself never leaves
// the machine and other applications' IDs cannot be matched with it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::host {

// Upper-case UUID text ("8-4-4-4-12"); none when the machine has no machine
// ID (or systemd's library is not there).
std::optional<std::string> appSpecificMachineID(const std::array<std::uint8_t, 16>& applicationID);

} // namespace platform::host
