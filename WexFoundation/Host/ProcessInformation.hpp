#pragma once

// Two facts about this machine, read from the kernel on every access, from
// any thread:
//
//   deviceModel()       the model identifier: the firmware's product name
//                       (/sys/devices/virtual/dmi/id/product_name), cut at
//                       the first NUL, invalid UTF-8 replaced by U+FFFD; the
//                       empty text when there is none
//   isVirtualMachine()  the CPU reports that it runs under a hypervisor (the
//                       "hypervisor" flag in /proc/cpuinfo, else a non-empty
//                       /sys/hypervisor/type); false when neither can be read
//
// Both read below a root folder, "/" for this system; tests give a fake tree.

#include <filesystem>
#include <string>

namespace WexFoundation {

struct ProcessInformation {
    static std::string deviceModel(const std::filesystem::path& root = "/");
    static bool isVirtualMachine(const std::filesystem::path& root = "/");
};

} // namespace WexFoundation
