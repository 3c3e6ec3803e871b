#include "platform/host/SystemActivity.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using platform::host::SystemActivity;

class ActivityRoot : public ::testing::Test {
protected:
    void write(const fs::path& relative, const std::string& contents) {
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << contents;
    }
    // A zone at `temperature` with passive, hot and critical trip points.
    void zone(int index, int temperature) {
        const fs::path folder = fs::path("sys/class/thermal") / ("thermal_zone" + std::to_string(index));
        write(folder / "temp", std::to_string(temperature) + "\n");
        const char* types[] = {"passive", "hot", "critical"};
        const int temps[] = {80000, 95000, 105000};
        for (int trip = 0; trip < 3; ++trip) {
            write(folder / ("trip_point_" + std::to_string(trip) + "_type"), std::string(types[trip]) + "\n");
            write(folder / ("trip_point_" + std::to_string(trip) + "_temp"), std::to_string(temps[trip]) + "\n");
        }
    }
    void process(int id, const std::string& executable, const std::string& command, long startTicks) {
        const fs::path folder = fs::path("proc") / std::to_string(id);
        fs::create_directories(root_ / folder);
        fs::create_symlink(executable, root_ / folder / "exe");
        std::string stat = std::to_string(id) + " (" + command + ") S";
        for (int field = 4; field < 22; ++field) stat += " 0";
        write(folder / "stat", stat + " " + std::to_string(startTicks) + " 1000 2000\n");
    }

    WexTesting::TemporaryFolder folder_;
    const fs::path root_ = folder_.path();
};

TEST_F(ActivityRoot, ThermalStateIsTheHottestZonesHighestTripReached) {
    const struct {
        std::vector<int> zones;
        int expected;
    } cases[] = {
        {{}, 0}, {{40000}, 0}, {{80000}, 1}, {{40000, 96000}, 2}, {{105000, 50000}, 3},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "sys");
        for (std::size_t i = 0; i < c.zones.size(); ++i) zone(static_cast<int>(i), c.zones[i]);
        EXPECT_EQ(SystemActivity(root_).thermalState(), c.expected) << c.zones.size() << " zones";
    }
}

TEST_F(ActivityRoot, ProcessUptimeCountsFromTheFirstMatchingProcessStart) {
    write("proc/uptime", "5000.25 9000.00\n");
    process(912, "/opt/wexlo/bin/WexloHelper", "Wexlo Helper) (x", 400000);  // started at 4000 s
    process(87, "/opt/wexlo/bin/WexloHelper", "WexloHelper", 100000);          // at 1000 s, lower id
    process(50, "/usr/bin/other", "WexloHelper", 0);                           // another executable

    const SystemActivity activity(root_, 100);
    EXPECT_DOUBLE_EQ(activity.uptime().value(), 5000.25);
    EXPECT_DOUBLE_EQ(activity.processUptime("WexloHelper").value(), 4000.25);
    EXPECT_EQ(activity.processUptime("Missing"), std::nullopt);

    fs::remove_all(root_ / "proc/87");
    EXPECT_DOUBLE_EQ(activity.processUptime("WexloHelper").value(), 1000.25);
}

TEST_F(ActivityRoot, UnreadableFilesGiveNoAnswer) {
    process(10, "/opt/wexlo/bin/WexloHelper", "WexloHelper", 100);
    EXPECT_EQ(SystemActivity(root_).uptime(), std::nullopt);
    EXPECT_EQ(SystemActivity(root_).processUptime("WexloHelper"), std::nullopt);
    write("proc/uptime", "garbage\n");
    EXPECT_EQ(SystemActivity(root_).uptime(), std::nullopt);
    EXPECT_GE(SystemActivity::processorCount(), 1);
    EXPECT_GT(SystemActivity::physicalMemory(), 0u);
}

} // namespace
