// This computer's own power sources: UPower played by python3-dbusmock on a
// private system bus, the kernel's supplies by a fake tree.

#include "platform/power/HostPowerSources.hpp"
#include "testing/DBusMock.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>

namespace platform::power {
namespace {

using WexBase::Value;

// Makes the supply's folder on first use and replaces a file that exists, which is how the tests
// below change a reading between two polls.
void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text << "\n";
}

// Checks the translation alone, without a bus. Percentages are rounded (54.6 gives 55), seconds
// become minutes (5700 / 60 = 95), and a time of 0 or below leaves its key out. A UPS takes its
// power source state from its own state and not from `onBattery`: the two UPS cases contradict
// that flag on purpose.
TEST(HostPowerSourceDescription, UPowerDevicesInTheHostKeys) {
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // The devices are filled by position: type, state, percentage, seconds to empty, seconds to
    // full, present, serial number. In UPower's numbering type 2 is a battery, 3 a UPS and 5 a
    // mouse; state 1 is charging, 2 discharging and 4 fully charged. No expected value means that
    // the device is not one of the host's sources.
    const struct {
        const char* name;
        UPowerDeviceState device;
        bool onBattery;
        std::optional<Value::Dictionary> expected;
    } cases[] = {
        {"discharging battery", {2, 2, 54.6, 5700, 0, true, "S1"}, true,
         Value::Dictionary{{"Is Present", true}, {"Type", "InternalBattery"}, {"Power Source State", "Battery Power"},
                           {"Current Capacity", std::int64_t{55}}, {"Max Capacity", std::int64_t{100}},
                           {"Is Charging", false}, {"Time to Empty", std::int64_t{95}},
                           {"Hardware Serial Number", "S1"}}},
        {"charging battery, times unknown", {2, 1, 20, 0, 0, true, ""}, false,
         Value::Dictionary{{"Is Present", true}, {"Type", "InternalBattery"}, {"Power Source State", "AC Power"},
                           {"Current Capacity", std::int64_t{20}}, {"Max Capacity", std::int64_t{100}},
                           {"Is Charging", true}}},
        {"UPS on mains while the host is on battery", {3, 4, 100, 0, 0, true, ""}, true,
         Value::Dictionary{{"Is Present", true}, {"Type", "UPS"}, {"Power Source State", "AC Power"},
                           {"Current Capacity", std::int64_t{100}}, {"Max Capacity", std::int64_t{100}},
                           {"Is Charging", false}}},
        {"discharging UPS", {3, 2, 80, 600, 0, true, ""}, false,
         Value::Dictionary{{"Is Present", true}, {"Type", "UPS"}, {"Power Source State", "Battery Power"},
                           {"Current Capacity", std::int64_t{80}}, {"Max Capacity", std::int64_t{100}},
                           {"Is Charging", false}, {"Time to Empty", std::int64_t{10}}}},
        {"not present", {2, 2, 50, 0, 0, false, ""}, true, std::nullopt},
        {"a mouse", {5, 2, 50, 0, 0, true, ""}, true, std::nullopt},
        {"negative percentage", {2, 2, -1, 0, 0, true, ""}, true, std::nullopt},
        {"percentage not a number", {2, 2, nan, 0, 0, true, ""}, true, std::nullopt},
        {"negative times are left out", {2, 1, 50, -60, -60, true, ""}, false,
         Value::Dictionary{{"Is Present", true}, {"Type", "InternalBattery"}, {"Power Source State", "AC Power"},
                           {"Current Capacity", std::int64_t{50}}, {"Max Capacity", std::int64_t{100}},
                           {"Is Charging", true}}},
    };
    for (const auto& c : cases) EXPECT_EQ(hostPowerSourceDescription(c.device, c.onBattery), c.expected) << c.name;
}

TEST(HostPowerSources, KernelBatteriesCombinedWithoutUPower) {
    WexTesting::TemporaryFolder folder;
    const auto root = folder.path() / "power_supply";
    // Made before the folder exists and used to the end, so the reads below also show that nothing
    // about the tree is kept from one read to the next.
    const HostPowerSources sources({.powerSupplyRoot = root, .useSystemBus = false});
    EXPECT_EQ(sources.read(), std::nullopt) << "no folder: the read fails";
    std::filesystem::create_directories(root);
    EXPECT_EQ(sources.read(), std::vector<Value::Dictionary>{}) << "a desktop: no source";

    // The two batteries become one source with the mean of their levels: (0 + 81) / 2 = 40.5,
    // expected as 41. An empty battery has to count; left out, it would give 81.
    writeFile(root / "BAT0/type", "Battery");
    writeFile(root / "BAT0/capacity", "0");
    writeFile(root / "BAT0/status", "Discharging");
    writeFile(root / "BAT1/type", "Battery");
    writeFile(root / "BAT1/capacity", "81");
    writeFile(root / "BAT1/status", "Discharging");
    // An accessory's battery must not enter the mean. Its 5 percent would pull it down to about
    // 29.
    writeFile(root / "hidpp_battery_0/type", "Battery");
    writeFile(root / "hidpp_battery_0/scope", "Device");
    writeFile(root / "hidpp_battery_0/capacity", "5");
    // Offline, so it does not count as mains and the state stays Battery Power.
    writeFile(root / "ucsi-source-psy-1/type", "USB");
    writeFile(root / "ucsi-source-psy-1/online", "0");
    auto read = sources.read();
    ASSERT_TRUE(read && read->size() == 1);
    // Compares the whole dictionary, so a key too many fails as well: the tree holds no times, and
    // none may be made up.
    EXPECT_EQ(read->front(), (Value::Dictionary{{"Is Present", true}, {"Type", "InternalBattery"},
                                                {"Power Source State", "Battery Power"},
                                                {"Current Capacity", std::int64_t{41}},
                                                {"Max Capacity", std::int64_t{100}}, {"Is Charging", false}}));

    writeFile(root / "ucsi-source-psy-1/online", "1"); // a USB-C adapter counts as AC
    // BAT0 still says Discharging; one charging battery is enough for the combined source to be
    // charging.
    writeFile(root / "BAT1/status", "Charging");
    read = sources.read();
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(*read->front().find("Power Source State"), Value("AC Power"));
    EXPECT_EQ(*read->front().find("Is Charging"), Value(true));
}

// UPower's mock on a private system bus, driven through its mock interface.
class HostPowerSourcesOnBus : public ::testing::Test {
protected:
    // The bus has to be up before a mock, a connection or a source under test looks for the system
    // bus, so it is started here first. The supplies folder is made empty, which reads as a
    // computer without batteries and not as a failed read.
    void SetUp() override {
        bus_.emplace(folder_.path(), "", WexTesting::BusKind::system);
        std::filesystem::create_directories(supplies_);
    }
    // Takes things down against the order of their making: the proxy uses the connection, and both
    // the connection and the mock are clients of the bus. One test stops the bus itself, so stop
    // has to return true the second time too.
    void TearDown() override {
        proxy_.reset();
        connection_.reset();
        mock_.reset();
        EXPECT_TRUE(bus_->stop());
    }

    void startUPower(bool onBattery) {
        // The template takes its starting properties as JSON.
        mock_ = std::make_unique<WexTesting::DBusMock>(
            "upower", onBattery ? R"({"OnBattery": true})" : R"({"OnBattery": false})", WexTesting::BusKind::system);
        // Without a kernel tree only UPower's answer reads.
        ASSERT_TRUE(WexTesting::waitUntil(
            [&] { return HostPowerSources({.powerSupplyRoot = folder_.path() / "none"}).read().has_value(); }));
        // Made after the wait, so calls through the proxy reach a mock that is ready. The proxy
        // refers to the connection, which has to outlive it.
        connection_ = sdbus::createSystemBusConnection();
        proxy_ = sdbus::createProxy(*connection_, "org.freedesktop.UPower", "/org/freedesktop/UPower");
    }

    // Starts a call to dbusmock's control interface. The caller streams the arguments in the order
    // of the mock's signature and then sends it; startUPower has to come first, as it makes the
    // proxy.
    sdbus::MethodCall mock(const char* method) {
        return proxy_->createMethodCall("org.freedesktop.DBus.Mock", method);
    }

    // The display device as a battery (type 2) of the given state.
    void setDisplayBattery(std::uint32_t state, double percentage, std::int64_t toEmpty, std::int64_t toFull,
                           bool present = true) {
        auto call = mock("SetupDisplayDevice");
        // The order is type, state, percentage, energy, full energy, rate, the two times,
        // presence, icon and warning level. The percentage goes in again as the energy against a
        // full energy of 100, so the two agree. The exact C++ types matter, because they form the
        // signature.
        call << std::uint32_t{2} << state << percentage << percentage << 100.0 << 0.0 << toEmpty << toFull << present
             << std::string("battery") << std::uint32_t{1};
        proxy_->callMethod(call);
    }

    std::string addUPS(const std::string& name, std::uint32_t state) {
        // A discharging battery object turned into a UPS.
        auto add = mock("AddDischargingBattery");
        // 90 percent, with 1200 seconds left until empty, expected later as 20 minutes.
        add << name << std::string("UPS") << 90.0 << std::int64_t{1200};
        auto reply = proxy_->callMethod(add);
        std::string path; // the mock answers with text
        reply >> path;
        // The mock has no call for a UPS, so the type is changed afterwards to 3. Observers
        // therefore see two steps, an added device and a change of its properties.
        setProperties(path, {{"Type", sdbus::Variant(std::uint32_t{3})}, {"State", sdbus::Variant(state)}});
        return path;
    }

    void setProperties(const std::string& path, const std::map<std::string, sdbus::Variant>& properties) {
        auto call = mock("SetDeviceProperties");
        call << sdbus::ObjectPath(path) << properties;
        proxy_->callMethod(call);
    }

    // Uses the ordinary property interface of D-Bus, not the mock's control interface.
    void setOnBattery(bool onBattery) {
        proxy_->setProperty("OnBattery").onInterface("org.freedesktop.UPower").toValue(onBattery);
    }

    HostPowerSources sources() const { return HostPowerSources({.powerSupplyRoot = supplies_}); }

    // Gives nullopt for a failed read, a missing entry and a missing key alike. A test can thus
    // expect a key's absence, and a wrong read shows as a failed comparison instead of an access
    // out of range.
    static std::optional<Value> key(const std::optional<std::vector<Value::Dictionary>>& read, std::size_t index,
                                    const char* name) {
        if (!read || read->size() <= index) return std::nullopt;
        const auto* value = (*read)[index].find(name);
        return value ? std::optional<Value>(*value) : std::nullopt;
    }

    WexTesting::TemporaryFolder folder_;
    // Initialised from folder_, which therefore has to be declared before it.
    std::filesystem::path supplies_ = folder_.path() / "power_supply";
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::unique_ptr<WexTesting::DBusMock> mock_;
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
};

TEST_F(HostPowerSourcesOnBus, ChargingAndDischargingFollowUPower) {
    writeFile(supplies_ / "BAT0/type", "Battery"); // UPower answers: the kernel tree is not read
    // The 3 percent is a marker: had the kernel's tree been read, the list expected below would
    // not be empty.
    writeFile(supplies_ / "BAT0/capacity", "3");
    startUPower(false);
    EXPECT_EQ(sources().read(), std::vector<Value::Dictionary>{}) << "no battery yet";

    // Charging at 42.4 percent gives 42, and 1800 seconds to full give 30 minutes. The time to
    // empty is 0, so that key has to be missing.
    setDisplayBattery(1, 42.4, 0, 1800);
    auto read = sources().read();
    ASSERT_TRUE(read && read->size() == 1);
    EXPECT_EQ(key(read, 0, "Power Source State"), Value("AC Power"));
    EXPECT_EQ(key(read, 0, "Is Charging"), Value(true));
    EXPECT_EQ(key(read, 0, "Current Capacity"), Value(std::int64_t{42}));
    EXPECT_EQ(key(read, 0, "Time to Full Charge"), Value(std::int64_t{30}));
    EXPECT_EQ(key(read, 0, "Time to Empty"), std::nullopt);

    // The battery's state and the computer's OnBattery are two separate facts in UPower, so both
    // are set to have the computer run on its battery.
    setDisplayBattery(2, 41, 5700, 0);
    setOnBattery(true);
    read = sources().read();
    EXPECT_EQ(key(read, 0, "Power Source State"), Value("Battery Power"));
    EXPECT_EQ(key(read, 0, "Is Charging"), Value(false));
    EXPECT_EQ(key(read, 0, "Time to Empty"), Value(std::int64_t{95}));

    // An absent battery gives an empty list and not nullopt: UPower did answer, so the read has
    // not failed.
    setDisplayBattery(2, 41, 5700, 0, false); // the battery was taken out
    EXPECT_EQ(sources().read(), std::vector<Value::Dictionary>{});
}

TEST_F(HostPowerSourcesOnBus, TheBatteryComesBeforeAUPSListedFirst) {
    startUPower(false);
    // Both its name and its being added first would put the UPS in front, so the battery's first
    // place below has to come from the sources' own ordering.
    addUPS("aaa_ups", 2);
    setDisplayBattery(1, 60, 0, 0);
    const auto read = sources().read();
    ASSERT_TRUE(read && read->size() == 2);
    EXPECT_EQ(key(read, 0, "Type"), Value("InternalBattery"));
    EXPECT_EQ(key(read, 1, "Type"), Value("UPS"));
    // OnBattery is false here; the UPS is on battery by its own state.
    EXPECT_EQ(key(read, 1, "Power Source State"), Value("Battery Power"));
    EXPECT_EQ(key(read, 1, "Time to Empty"), Value(std::int64_t{20}));
}

TEST_F(HostPowerSourcesOnBus, MonitorReportsUPowerSignals) {
    startUPower(false);
    HostPowerMonitor monitor({.sources = {.powerSupplyRoot = supplies_}});
    // Atomic, as the monitor may call the observer from another thread than the test's.
    std::atomic<int> changes{0};
    auto token = monitor.observe([&] { ++changes; });
    // One or more calls may come from this, so the test waits for at least one instead of an exact
    // number.
    const auto path = addUPS("ups", 4); // DeviceAdded, then PropertiesChanged
    ASSERT_TRUE(WexTesting::waitUntil([&] { return changes.load() >= 1; }));
    const int before = changes.load();
    auto remove = mock("RemoveDevice");
    remove << sdbus::ObjectPath(path);
    proxy_->callMethod(remove);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return changes.load() > before; }));
    token.cancel();
    // Read right after cancel, so the check below also depends on no callback being counted once
    // cancel has returned.
    const int after = changes.load();
    // Two changes that an observer would be told of, made while the monitor itself still runs.
    setOnBattery(true);
    addUPS("ups2", 2);
    // That nothing happens cannot be waited for, so the signals get a fixed time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(changes.load(), after) << "an ended observation hears nothing";
}

// The system bus goes away under the monitor while UPower runs: the process
// stays, one line is logged, observers hear it once, and the kernel's
// supplies are followed from then on.
TEST_F(HostPowerSourcesOnBus, MonitorFollowsTheKernelSuppliesOnceTheBusIsLost) {
    writeFile(supplies_ / "BAT0/type", "Battery");
    writeFile(supplies_ / "BAT0/capacity", "50");
    startUPower(false);
    WexTesting::LogLines log;
    platform::dispatch::ManualClock clock;
    HostPowerMonitor monitor({.sources = {.powerSupplyRoot = supplies_}, .clock = &clock});
    std::atomic<int> changes{0};
    auto token = monitor.observe([&] { ++changes; });
    // The clock moves by hand, so the monitor's timer has to be set before it is advanced.
    // Otherwise the step could pass with nothing due, and the test would prove nothing.
    clock.waitForPendingTimers(1);
    clock.advance(std::chrono::seconds(30));
    clock.waitForPendingTimers(1);
    // A change from 50 to 40 between two ticks: were the kernel's supplies polled while UPower
    // runs, the next tick would report it.
    writeFile(supplies_ / "BAT0/capacity", "40");
    clock.advance(std::chrono::seconds(30));
    clock.waitForPendingTimers(1);
    EXPECT_EQ(changes.load(), 0) << "UPower runs: the kernel's supplies are not polled";

    // The test's own connection is closed first, so that it is not the one to lose the bus when
    // that stops.
    proxy_.reset();
    connection_.reset();
    EXPECT_TRUE(bus_->stop());
    ASSERT_TRUE(WexTesting::waitUntil([&] { return changes.load() == 1; })) << "the loss is told";
    EXPECT_EQ(log.linesHolding("Lost the system bus"), 1u);

    // After the loss the first tick sets the reading to compare with (40) and reports nothing. The
    // count would otherwise reach 2 before the file changes below.
    clock.advance(std::chrono::seconds(30)); // the first reading of the kernel's supplies
    clock.waitForPendingTimers(1);
    writeFile(supplies_ / "BAT0/capacity", "39");
    clock.advance(std::chrono::seconds(30));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return changes.load() == 2; })) << "the kernel's change is told";
    // Further ticks without a bus must not log the loss again.
    EXPECT_EQ(log.linesHolding("Lost the system bus"), 1u);
}

TEST(HostPowerMonitor, KernelSuppliesPolledWithoutUPower) {
    WexTesting::TemporaryFolder folder;
    const auto root = folder.path() / "power_supply";
    writeFile(root / "BAT0/type", "Battery");
    writeFile(root / "BAT0/capacity", "50");
    platform::dispatch::ManualClock clock;
    HostPowerMonitor monitor({.sources = {.powerSupplyRoot = root, .useSystemBus = false}, .clock = &clock});
    std::atomic<int> changes{0};
    auto token = monitor.observe([&] { ++changes; });
    // As above, the timer has to be waiting before the clock moves, and again after each tick
    // before the next step.
    clock.waitForPendingTimers(1);
    clock.advance(std::chrono::seconds(30));
    clock.waitForPendingTimers(1);
    EXPECT_EQ(changes.load(), 0) << "an unchanged reading";
    writeFile(root / "BAT0/capacity", "49");
    // One second short of the interval of 30: the new level is in the file, but no poll is due.
    // The next second completes the interval and brings the one report.
    clock.advance(std::chrono::seconds(29));
    EXPECT_EQ(changes.load(), 0);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return changes.load() == 1; }));
}

} // namespace
} // namespace platform::power
