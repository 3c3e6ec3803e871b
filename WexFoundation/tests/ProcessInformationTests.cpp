// The model identifier and the virtual-machine flag, read from a fake tree.

#include "TemporaryFolder.hpp"

#include "WexFoundation/Host/ProcessInformation.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using WexFoundation::ProcessInformation;

namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST(ProcessInformation, DeviceModelFromTheFirmwareProductName) {
    struct Case {
        std::string bytes;
        std::string model;
    };
    const Case cases[] = {
        {"Latitude 7420\n", "Latitude 7420"},
        {"", ""},
        {std::string("Box\0junk\n", 9), "Box"},
        {"Caf\xe9 \xff\n", "Caf\xef\xbf\xbd \xef\xbf\xbd"}, // each invalid byte becomes U+FFFD
    };
    for (const auto& c : cases) {
        TemporaryFolder root;
        write(root.path() / "sys/devices/virtual/dmi/id/product_name", c.bytes);
        EXPECT_EQ(ProcessInformation::deviceModel(root.path()), c.model);
    }
    TemporaryFolder empty;
    EXPECT_EQ(ProcessInformation::deviceModel(empty.path()), "");
}

TEST(ProcessInformation, VirtualMachineFromTheHypervisorFlag) {
    struct Case {
        const char* cpuinfo;        // none: no file
        const char* hypervisorType; // none: no file
        bool isVirtualMachine;
    };
    const Case cases[] = {
        {"processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n", nullptr, true},
        {"processor\t: 0\nflags\t\t: fpu vme lahf_lm\n", nullptr, false},
        {"flags\t\t: fpu not_a_hypervisor\n", nullptr, false},
        {"processor\t: 0\nFeatures\t: fp asimd\n", "xen\n", true},
        {nullptr, "kvm", true},
        {nullptr, "\n", false},
        {nullptr, nullptr, false},
    };
    for (const auto& c : cases) {
        TemporaryFolder root;
        if (c.cpuinfo) write(root.path() / "proc/cpuinfo", c.cpuinfo);
        if (c.hypervisorType) write(root.path() / "sys/hypervisor/type", c.hypervisorType);
        EXPECT_EQ(ProcessInformation::isVirtualMachine(root.path()), c.isVirtualMachine)
            << (c.cpuinfo ? c.cpuinfo : "-") << (c.hypervisorType ? c.hypervisorType : "-");
    }
}
