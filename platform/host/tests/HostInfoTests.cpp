#include "platform/host/HostInfo.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace WexTesting;

namespace {

namespace fs = std::filesystem;
using platform::host::ChassisKind;
using platform::host::HostInfo;
using platform::host::KernelIdentity;

class FakeRoot : public ::testing::Test {
protected:

    void write(const fs::path& relative, const std::string& contents) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << contents;
    }
    void writeDmi(const std::string& field, const std::string& contents) {
        write(fs::path("sys/devices/virtual/dmi/id") / field, contents);
    }

    TemporaryFolder folder_;
    const fs::path root_ = folder_.path();
    const KernelIdentity kernel_{"builder", "6.1.0-18-amd64", "#1 SMP Debian", "x86_64", "Linux"};
};

TEST_F(FakeRoot, AnswersComeFromDmiOsReleaseAndMachineInfo) {
    writeDmi("product_name", "20XW0055GE\n");
    writeDmi("product_family", "ThinkPad X1 Carbon Gen 9\n");
    writeDmi("board_name", "  20XW0055GE \n");
    writeDmi("chassis_type", "10\n");
    write("etc/os-release",
          "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nBUILD_ID=rolling\n");
    write("etc/machine-info", "# set by hostnamectl\nPRETTY_HOSTNAME=\"Anna's \\\"Laptop\\\"\"\n");

    const HostInfo host(root_, kernel_);
    EXPECT_EQ(host.modelIdentifier(), "20XW0055GE");
    EXPECT_EQ(host.marketingName(), "ThinkPad X1 Carbon Gen 9");
    EXPECT_EQ(host.boardName(), "20XW0055GE");
    EXPECT_EQ(host.chassisKind(), ChassisKind::laptop);
    EXPECT_EQ(host.operatingSystemName(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(host.operatingSystemBuild(), "rolling");
    EXPECT_EQ(host.computerName(), "Anna's \"Laptop\"");
    EXPECT_EQ(host.hostName(), "builder");
}

// A tree without the files, as in a container: every answer that needs them
// is absent, the build falls back to the kernel release and the computer
// name to the host name.
TEST_F(FakeRoot, MissingFilesGiveAbsentAnswers) {
    const HostInfo host(root_, kernel_);
    EXPECT_EQ(host.modelIdentifier(), std::nullopt);
    EXPECT_EQ(host.marketingName(), std::nullopt);
    EXPECT_EQ(host.boardName(), std::nullopt);
    EXPECT_EQ(host.chassisKind(), std::nullopt);
    EXPECT_EQ(host.operatingSystemName(), std::nullopt);
    EXPECT_EQ(host.operatingSystemBuild(), "6.1.0-18-amd64");
    EXPECT_EQ(host.computerName(), "builder");

    const HostInfo bare(root_, KernelIdentity{});
    EXPECT_EQ(bare.operatingSystemBuild(), std::nullopt);
    EXPECT_EQ(bare.computerName(), std::nullopt);
}

TEST_F(FakeRoot, PlaceholdersAndOddValuesAreAbsent) {
    writeDmi("product_name", "To Be Filled By O.E.M.\n");
    writeDmi("product_family", "\n");
    writeDmi("board_name", "Default string");
    writeDmi("chassis_type", "rack\n");
    write("usr/lib/os-release", "NAME=Debian\nVERSION='12 (bookworm)'\n");
    write("etc/machine-info", "PRETTY_HOSTNAME=\n");

    const HostInfo host(root_, kernel_);
    EXPECT_EQ(host.modelIdentifier(), std::nullopt);
    EXPECT_EQ(host.marketingName(), std::nullopt);
    EXPECT_EQ(host.boardName(), std::nullopt);
    EXPECT_EQ(host.chassisKind(), std::nullopt);
    // /usr/lib/os-release serves when /etc has none.
    EXPECT_EQ(host.operatingSystemName(), "Debian 12 (bookworm)");
    EXPECT_EQ(host.computerName(), "builder");
}

TEST_F(FakeRoot, ChassisTypesMapToKinds) {
    const std::vector<std::pair<std::string, std::optional<ChassisKind>>> cases = {
        {"9", ChassisKind::laptop}, {"31", ChassisKind::laptop}, {"3", ChassisKind::desktop},
        {"35", ChassisKind::desktop}, {"1", std::nullopt},         {"17", std::nullopt},
    };
    for (const auto& [type, kind] : cases) {
        writeDmi("chassis_type", type + "\n");
        EXPECT_EQ(HostInfo(root_, kernel_).chassisKind(), kind) << type;
    }
}

TEST(EnvironmentFile, ValuesAreUnquotedAsTheShellWould) {
    const std::string text = "A=plain\n"
                             "B=\"double \\\"quoted\\\" \\$HOME\"\n"
                             "C='single \\n'\n"
                             "  # D=comment\n"
                             "E = spaced \n"
                             "F=first\nF=second\n"
                             "G=\"unterminated\n";
    EXPECT_EQ(platform::host::environmentFileValue(text, "A"), "plain");
    EXPECT_EQ(platform::host::environmentFileValue(text, "B"), "double \"quoted\" $HOME");
    EXPECT_EQ(platform::host::environmentFileValue(text, "C"), "single \\n");
    EXPECT_EQ(platform::host::environmentFileValue(text, "D"), std::nullopt);
    EXPECT_EQ(platform::host::environmentFileValue(text, "E"), "spaced");
    EXPECT_EQ(platform::host::environmentFileValue(text, "F"), "second");
    EXPECT_EQ(platform::host::environmentFileValue(text, "G"), "unterminated");
    EXPECT_EQ(platform::host::environmentFileValue(text, "MISSING"), std::nullopt);
}

} // namespace

TEST_F(FakeRoot, HypervisorFromTheCpuFlagElseTheHypervisorType) {
    struct Case {
        const char* cpuinfo;        // none: no file
        const char* hypervisorType; // none: no file
        bool runsUnderHypervisor;
    };
    const Case cases[] = {
        {"processor\t: 0\nflags\t\t: fpu vme hypervisor lahf_lm\n", nullptr, true},
        {"processor\t: 0\nflags\t\t: fpu vme lahf_lm\n", nullptr, false},
        {"flags\t\t: fpu not_a_hypervisor\nvmx flags\t: hypervisor\n", nullptr, false},
        {"processor\t: 0\nFeatures\t: fp asimd\n", "xen\n", true},
        {nullptr, "kvm", true},
        {nullptr, "\n", false},
        {nullptr, nullptr, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        const fs::path root = fs::path("case") / std::to_string(index++);
        if (c.cpuinfo) write(root / "proc/cpuinfo", c.cpuinfo);
        if (c.hypervisorType) write(root / "sys/hypervisor/type", c.hypervisorType);
        EXPECT_EQ(HostInfo(root_ / root, kernel_).runsUnderHypervisor(), c.runsUnderHypervisor) << root;
    }
}
