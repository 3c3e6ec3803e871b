#pragma once

// The kernel's HID devices as sysfs shows them (/sys/bus/hid/devices, or a
// given root): identity from the uevent file (HID_ID, HID_NAME, HID_UNIQ,
// DRIVER), the hidraw node the kernel made for it (below /dev, or a given
// root), its report descriptor and the power supplies below it. Nothing throws.
//
//   HIDDevices devices;
//   for (const auto& device : devices.all()) if (device.vendor == 0x054C) ...

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::power {

struct HIDDevice {
    std::filesystem::path folder{};     // below the root, named "BBBB:VVVV:PPPP.NNNN"
    std::uint16_t bus = 0;              // 0x0003 USB, 0x0005 Bluetooth ...
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::string name{};                 // HID_NAME
    std::string uniq{};                 // HID_UNIQ: the address of a Bluetooth device
    std::string driver{};               // "hid-generic", "playstation", "nintendo" ...
    std::optional<std::filesystem::path> hidraw{}; // the device node, when the kernel made one
    std::vector<std::uint8_t> reportDescriptor{};
    std::vector<std::filesystem::path> supplies{}; // power supplies of the device, by name

    friend bool operator==(const HIDDevice&, const HIDDevice&) = default;
};

class HIDDevices {
public:
    explicit HIDDevices(std::filesystem::path root = "/sys/bus/hid/devices", std::filesystem::path devRoot = "/dev")
        : root_(std::move(root)), devRoot_(std::move(devRoot)) {}

    // Every device with a readable HID_ID, by folder name.
    std::vector<HIDDevice> all() const;
    // The device of that folder name, read now.
    std::optional<HIDDevice> read(const std::string& name) const { return readFolder(root_ / name, devRoot_); }
    // The device whose sysfs folder that is.
    static std::optional<HIDDevice> readFolder(const std::filesystem::path& folder, const std::filesystem::path& devRoot = "/dev");
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::filesystem::path devRoot_;
};

// HID_ID's "BBBB:VVVVVVVV:PPPPPPPP" (hexadecimal).
bool parseHIDIdentity(std::string_view text, std::uint16_t& bus, std::uint32_t& vendor, std::uint32_t& product);

// The sizes a report descriptor declares: the largest input report in bytes
// and each feature report's size, counting the report-id byte that numbered
// reports carry, and whether reports are numbered. A truncated item ends the
// walk with what was read so far.
struct ReportLayout {
    std::size_t maxInputReportSize = 0;
    std::map<std::uint8_t, std::size_t> featureReportSizes; // by report id (0: unnumbered)
    bool numbered = false;
};
ReportLayout reportLayout(std::span<const std::uint8_t> descriptor);

} // namespace platform::power
