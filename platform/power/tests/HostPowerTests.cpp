// The host's power source and low-power mode: UPower and power-profiles-daemon
// played by python3-dbusmock on a private system bus, the kernel's power
// supplies by a fake tree.

#include "platform/power/HostPower.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

namespace platform::power {
namespace {

void writeSupply(const std::filesystem::path& root, const std::string& name, const std::string& type,
                 std::optional<std::string> online) {
    std::filesystem::create_directories(root / name);
    std::ofstream(root / name / "type") << type << "\n";
    if (online) std::ofstream(root / name / "online") << *online << "\n";
}

TEST(PowerSupplies, MainsOnlineFromTheKernelTree) {
    const struct {
        const char* name;
        std::vector<std::tuple<std::string, std::string, std::optional<std::string>>> supplies;
        std::optional<bool> mainsOnline;
    } cases[] = {
        {"no supplies (a desktop)", {}, std::nullopt},
        {"adapter plugged in", {{"AC", "Mains", "1"}, {"BAT0", "Battery", std::nullopt}}, true},
        {"adapter unplugged", {{"AC", "Mains", "0"}, {"BAT0", "Battery", std::nullopt}}, false},
        {"one of two adapters online", {{"ADP0", "Mains", "0"}, {"ADP1", "Mains", "1"}}, true},
        {"USB supply only", {{"ucsi", "USB", "1"}}, std::nullopt},
        {"unreadable online", {{"AC", "Mains", "yes"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        WexTesting::TemporaryFolder root;
        for (const auto& [name, type, online] : c.supplies) writeSupply(root.path(), name, type, online);
        EXPECT_EQ(PowerSupplies(root.path()).mainsOnline(), c.mainsOnline) << c.name;
    }
    EXPECT_EQ(PowerSupplies("/nonexistent/power_supply").mainsOnline(), std::nullopt);
}

// A system bus of the test's own, on which dbusmock plays system services.
class HostPowerOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        bus_.emplace(folder_.path(), folder_.path().string(), WexTesting::BusKind::system);
        std::filesystem::create_directories(supplies_);
    }
    void TearDown() override {
        mocks_.clear();
        EXPECT_TRUE(bus_->stop());
    }

    // Starts a dbusmock template with parameters (JSON) and waits until
    // `ready` says its answers have arrived.
    void startMock(const std::string& name, const std::string& parameters, const std::function<bool()>& ready) {
        mocks_.push_back(std::make_unique<WexTesting::DBusMock>(name, parameters, WexTesting::BusKind::system));
        ASSERT_TRUE(WexTesting::waitUntil(ready)) << name << " did not come up";
    }

    HostPower power() const { return HostPower({.powerSupplyRoot = supplies_}); }

    WexTesting::TemporaryFolder folder_;
    std::filesystem::path supplies_ = folder_.path() / "power_supply";
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::vector<std::unique_ptr<WexTesting::DBusMock>> mocks_;
};

TEST_F(HostPowerOnBus, UPowerSaysWhetherTheHostRunsOnBattery) {
    writeSupply(supplies_, "AC", "Mains", "1"); // UPower wins over the kernel tree
    startMock("upower", R"({"OnBattery": true})", [&] { return power().providingPowerSource() == PowerSourceType::battery; });
    EXPECT_EQ(power().providingPowerSource(), PowerSourceType::battery);
}

TEST_F(HostPowerOnBus, UPowerOnMainsPower) {
    startMock("upower", R"({"OnBattery": false})", [&] { return power().providingPowerSource().has_value(); });
    EXPECT_EQ(power().providingPowerSource(), PowerSourceType::acPower);
}

TEST_F(HostPowerOnBus, WithoutUPowerTheKernelTreeDecides) {
    EXPECT_EQ(power().providingPowerSource(), std::nullopt);
    writeSupply(supplies_, "AC", "Mains", "0");
    EXPECT_EQ(power().providingPowerSource(), PowerSourceType::battery);
    writeSupply(supplies_, "AC", "Mains", "1");
    EXPECT_EQ(power().providingPowerSource(), PowerSourceType::acPower);
    EXPECT_FALSE(power().isLowPowerModeEnabled()); // no power-profiles-daemon
}

TEST_F(HostPowerOnBus, OnlyThePowerSaverProfileIsLowPowerMode) {
    startMock("power_profiles_daemon", R"({"ActiveProfile": "balanced"})",
              [&] { return power().activePowerProfile().has_value(); });
    EXPECT_EQ(power().activePowerProfile(), "balanced");
    EXPECT_FALSE(power().isLowPowerModeEnabled());
    mocks_.clear();
    startMock("power_profiles_daemon", R"({"ActiveProfile": "power-saver"})",
              [&] { return power().activePowerProfile() == "power-saver"; });
    EXPECT_TRUE(power().isLowPowerModeEnabled());
}

TEST(HostPower, WithoutAnySystemBusNothingFails) {
    WexTesting::TemporaryFolder folder;
    const HostPower power({.powerSupplyRoot = folder.path(), .useSystemBus = true});
    const char* saved = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string previous = saved ? saved : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder.path() / "no-bus").string()).c_str(), 1);
    EXPECT_EQ(power.providingPowerSource(), std::nullopt);
    EXPECT_FALSE(power.isLowPowerModeEnabled());
    if (saved) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", previous.c_str(), 1);
    } else {
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
}

} // namespace
} // namespace platform::power
