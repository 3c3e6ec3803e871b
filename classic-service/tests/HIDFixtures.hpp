#pragma once

// A fake sysfs tree for the HID tests: HID devices with their uevent files
// and the kernel's battery supplies below them, linked from a power-supply
// root as the kernel lays them out.

#include "testing/TemporaryFolder.hpp"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace HIDFixtures {

inline void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// /sys/devices/.../<hid>/uevent and /sys/class/power_supply/<supply> -> its folder
// below the HID device, as the kernel lays them out.
class FakeSysfs {
public:
    std::filesystem::path supplyRoot() const { return folder.path() / "class" / "power_supply"; }

    void add(const std::string& hid, const std::string& hidID, const std::string& name, const std::string& uniq,
             std::optional<std::string> capacity, std::optional<std::string> status = "Discharging") {
        const auto device = folder.path() / "devices" / hid;
        write(device / "uevent", "DRIVER=hid-generic\nHID_ID=" + hidID + "\nHID_NAME=" + name + "\nHID_PHYS=x\nHID_UNIQ=" +
                                     uniq + "\nMODALIAS=hid:b0005\n");
        const auto supply = device / "power_supply" / ("hid-" + (uniq.empty() ? hid : uniq) + "-battery");
        std::filesystem::create_directories(supply);
        std::filesystem::create_directory_symlink("../..", supply / "device"); // the HID parent
        if (capacity) write(supply / "capacity", *capacity + "\n");
        if (status) write(supply / "status", *status + "\n");
        std::filesystem::create_directories(supplyRoot());
        std::filesystem::create_directory_symlink(supply, supplyRoot() / supply.filename());
    }

    WexTesting::TemporaryFolder folder;
};

} // namespace HIDFixtures

