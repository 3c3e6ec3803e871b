#pragma once

// This computer's wired and Wi-Fi MAC addresses as Wake-on-LAN addresses:
// six lower-case hexadecimal bytes joined by colons, sorted, without
// duplicates, leaving out all-zero, broadcast and group addresses.
//
//   auto addresses = getWakeOnLANMACAddresses();   // {"aa:bb:cc:dd:ee:f0", ...}
//
// Interfaces: those under /sys/class/net that are Ethernet (type 1) backed
// by a device, and Wi-Fi ones (a "wireless" folder or "phy80211" link);
// virtual, bridge and other interfaces count for nothing. Their addresses
// come from their "address" files and from the interface address list's
// link-layer records (6-byte ones only).

#include "WexFoundation/Network/WakeOnLANTransport.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexCore {

std::vector<std::string> getWakeOnLANMACAddresses();

// The same from a given network-class folder and address list (none: the
// list could not be read).
std::vector<std::string> getWakeOnLANMACAddresses(
    const std::filesystem::path& netClassRoot,
    const std::optional<std::vector<WexFoundation::WakeOnLAN::InterfaceAddress>>& interfaces);

// Drops ":", "-" and "."; exactly twelve hexadecimal digits, not all zero,
// not all FF, no group bit; lower-case with colons. None otherwise.
std::optional<std::string> normalizedWakeOnLANAddress(std::string_view text);

} // namespace WexCore
