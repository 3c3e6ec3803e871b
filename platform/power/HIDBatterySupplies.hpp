#pragma once

// The batteries the kernel's HID input layer reports for HID devices: the
// power supplies "hid-<uniq>-battery" below /sys/class/power_supply (or a
// given root), each with the identity of its HID parent (the "device" link's
// uevent: HID_ID, HID_NAME, HID_UNIQ). Values are the raw texts of the files;
// unreadable files read as absent; nothing throws.
//
//   HIDBatterySupplies supplies;
//   for (const auto& supply : supplies.all()) if (supply.vendor == 0x004C) ...

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform::power {

struct HIDBatterySupply {
    std::filesystem::path path;     // the supply's folder below the root
    std::uint16_t bus = 0;          // 0x0003 USB, 0x0005 Bluetooth, 0x0018 I2C, 0x001C SPI ...
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::string name;               // HID_NAME
    std::string uniq;               // HID_UNIQ: the address for Bluetooth devices, often empty over USB
    std::optional<std::string> capacity; // first line of "capacity", as written
    std::optional<std::string> status;   // "Charging", "Discharging", "Full" ...

    friend bool operator==(const HIDBatterySupply&, const HIDBatterySupply&) = default;
};

class HIDBatterySupplies {
public:
    explicit HIDBatterySupplies(std::filesystem::path root = "/sys/class/power_supply") : root_(std::move(root)) {}

    // Every HID battery below the root whose parent has a readable HID_ID, by name.
    std::vector<HIDBatterySupply> all() const;
    // The "hid-...-battery" folders below the root, by name; `error` tells
    // why the root could not be listed.
    std::vector<std::filesystem::path> folders(std::error_code& error) const;
    // Whether a supply's name is that of a HID battery.
    static bool isHIDBatteryName(std::string_view name);
    // The supply in `folder` (a "hid-...-battery" folder), read now.
    static std::optional<HIDBatterySupply> read(const std::filesystem::path& folder);

private:
    std::filesystem::path root_;
};

} // namespace platform::power
