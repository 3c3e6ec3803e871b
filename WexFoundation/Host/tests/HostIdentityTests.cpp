#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/Error.hpp"
#include "WexFoundation/Host/HostDeviceSFSymbol.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/Host/SingleUseObject.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace WexTesting;

namespace {

namespace fs = std::filesystem;
using namespace WexFoundation;
using platform::host::HostInfo;
using platform::host::KernelIdentity;

class FakeHost : public ::testing::Test {
protected:
    void write(const fs::path& relative, const std::string& contents) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << contents;
    }

    TemporaryFolder folder_;
    const fs::path root_ = folder_.path();
};

TEST_F(FakeHost, SystemControlNamesMapToHostAnswers) {
    write("sys/devices/virtual/dmi/id/product_name", "Latitude 7420\n");
    write("sys/devices/virtual/dmi/id/board_name", "07MHG4\n");
    const KernelIdentity kernel{"desk", "6.1.0-18-amd64", "#1", "x86_64", "Linux"};
    const HostInfo host(root_, kernel);
    EXPECT_EQ(ProcessInfo::sysctlFetchByName("hw.model", host), "Latitude 7420");
    EXPECT_EQ(ProcessInfo::sysctlFetchByName("hw.targettype", host), "07MHG4");
    EXPECT_EQ(ProcessInfo::sysctlFetchByName("kern.osversion", host), "6.1.0-18-amd64");
    EXPECT_EQ(ProcessInfo::sysctlFetchByName("kern.hostname", host), "desk");
    EXPECT_EQ(ProcessInfo::sysctlFetchByName("hw.nonexistent", host), "UNKNOWN");
    EXPECT_EQ(ProcessInfo::sysctlFetchByName("hw.model", HostInfo(root_ / "empty", kernel)), "UNKNOWN");
}

TEST_F(FakeHost, DeviceModelStopsAtNulAndRepairsItsText) {
    const struct {
        std::string bytes;
        std::optional<std::string> model;
    } cases[] = {
        {"Latitude 7420\n", "Latitude 7420"},
        {std::string("Box\0junk\n", 9), "Box"},
        {"Caf\xe9 \xff\n", "Caf\xef\xbf\xbd \xef\xbf\xbd"}, // each invalid byte becomes U+FFFD
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        write("sys/devices/virtual/dmi/id/product_name", c.bytes);
        EXPECT_EQ(ProcessInfo::deviceModel(HostInfo(root_, KernelIdentity{})), c.model);
    }
}

TEST_F(FakeHost, DeviceSymbolFollowsTheChassis) {
    const KernelIdentity kernel{};
    EXPECT_EQ(HostDeviceSFSymbol(HostInfo(root_, kernel)).systemImageName(), std::nullopt);
    write("sys/devices/virtual/dmi/id/chassis_type", "10\n");
    EXPECT_EQ(HostDeviceSFSymbol(HostInfo(root_, kernel)).systemImageName(), "laptopcomputer");
    write("sys/devices/virtual/dmi/id/chassis_type", "3\n");
    EXPECT_EQ(HostDeviceSFSymbol(HostInfo(root_, kernel)).systemImageName(), "desktopcomputer");
}

TEST_F(FakeHost, VersionTextFallsBackToTheKernelRelease) {
    const KernelIdentity kernel{"desk", "6.1.0-18-amd64", "#1", "x86_64", "Linux"};
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(HostInfo(root_, kernel), kernel), "Linux 6.1.0-18-amd64");
    write("etc/os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    EXPECT_EQ(ProcessInfo::operatingSystemVersionString(HostInfo(root_, kernel), kernel),
              "Debian GNU/Linux 12 (bookworm)");
}

TEST(WexloProcess, RolesFollowTheExactBundleIdentifier) {
    const auto prefix = BuildIdentity::vendorPrefix();
    EXPECT_TRUE(ProcessRoles::of(prefix + ".WexloHelper").wexloHelper);
    EXPECT_FALSE(ProcessRoles::of(prefix + ".wexlohelper").wexloHelper);
    EXPECT_TRUE(ProcessRoles::of(prefix + ".Wexlo").wexloSettingsApp);
    EXPECT_FALSE(ProcessRoles::of(prefix + ".Wexlo").wexloHelper);
    const auto audio = ProcessRoles::of(prefix + ".WexAudioDebug");
    EXPECT_TRUE(audio.wexDebugApp && audio.audioDebugApp);
    const auto ui = ProcessRoles::of(prefix + ".WexUIDebug");
    EXPECT_TRUE(ui.wexDebugApp && !ui.audioDebugApp);
    EXPECT_TRUE(ProcessRoles::of(prefix + ".DeviceIdentification").deviceIdentificationApp);

    const auto none = ProcessRoles::of(std::nullopt);
    EXPECT_FALSE(none.wexloHelper || none.wexloSettingsApp || none.wexDebugApp || none.audioDebugApp ||
                 none.deviceIdentificationApp);
    // This test program is none of the product's applications.
    EXPECT_EQ(mainBundleIdentifier(), prefix + ".WexFoundationSystemTests");
    EXPECT_FALSE(isRunningInWexloHelper() || isRunningInWexloSettingsApp() || WexloProcess::isDebugApp());
}

namespace audio {
struct RouteSession : SingleUseObject {};
} // namespace audio

TEST(SingleUseObject, SecondUseFailsWithTheTypeName) {
    audio::RouteSession first;
    audio::RouteSession second;
    EXPECT_NO_THROW(first.ensureSingleUse());
    try {
        first.ensureSingleUse();
        FAIL() << "second use was allowed";
    } catch (const Error& error) {
        EXPECT_EQ(error.errorDescription(), "Attempting to reuse existing RouteSession");
    }
    EXPECT_THROW(first.ensureSingleUse(), Error);
    EXPECT_NO_THROW(second.ensureSingleUse());
}

TEST(ShortMobileDeviceUDID, KeepsTheLastSixteenCharacters) {
    EXPECT_EQ(shortMobileDeviceUDID("00008030-001A2B3C4D5E6F70"), "001A2B3C4D5E6F70");
    EXPECT_EQ(shortMobileDeviceUDID("0123456789"), "0123456789");
    EXPECT_EQ(shortMobileDeviceUDID(""), "");
    // Characters, not bytes: "é" is two bytes.
    EXPECT_EQ(shortMobileDeviceUDID("xx\xC3\xA9" "123456789012345"), "\xC3\xA9" "123456789012345");
}

} // namespace
