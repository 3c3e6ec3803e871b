// Wi-Fi power from the kernel's trees (a fake tree on a manual clock) and from
// NetworkManager played by python3-dbusmock on a private system bus.

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/WiFiPower.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace platform::network {
namespace {

using WexTesting::BusKind;
using WexTesting::callOnBus;

// The contents that writeTree puts on disk. For example {{"wlan0"}, {{"wlan", 1, 0}}} is one Wi-Fi
// interface with one switch that is blocked by software and not by hardware; two empty lists leave
// only "lo".
struct Tree {
    std::vector<std::string> interfaces;                         // with a "wireless" folder
    std::vector<std::tuple<std::string, int, int>> switches;     // type, soft, hard
};

void writeTree(const std::filesystem::path& root, const Tree& tree) {
    // Clearing the root first makes a second call replace the tree instead of adding to it. The
    // table of cases and the polling test both rewrite the same folder.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "net" / "lo"); // no "wireless": not Wi-Fi
    std::filesystem::create_directories(root / "rfkill");
    for (const auto& name : tree.interfaces) std::filesystem::create_directories(root / "net" / name / "wireless");
    // Numbers the entries in the order given (rfkill0, rfkill1), so two switches of one type still
    // get a folder each.
    int index = 0;
    for (const auto& [type, soft, hard] : tree.switches) {
        const auto entry = root / "rfkill" / ("rfkill" + std::to_string(index++));
        std::filesystem::create_directories(entry);
        // Each stream is a temporary that closes at the end of its statement, so the value is
        // written out before anything reads the tree.
        std::ofstream(entry / "type") << type << "\n";
        std::ofstream(entry / "soft") << soft << "\n";
        std::ofstream(entry / "hard") << hard << "\n";
    }
}

// The clock and the queue are handed over by pointer, so they must outlive the object under test.
// The tests keep that object in a local, which goes before the fixture's members do.
class KernelWiFi : public ::testing::Test {
protected:
    std::shared_ptr<WiFiPower> make() {
        // No pollInterval is given, so the default of 30 seconds applies, counted on the manual
        // clock: tests move time with advance() and never wait for it.
        return WiFiPower::makeKernel(
            {.queue = &queue, .rfkillRoot = folder.path() / "rfkill", .netRoot = folder.path() / "net", .clock = &clock});
    }
    WexTesting::TemporaryFolder folder;
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"WiFiEvents"};
};

TEST_F(KernelWiFi, PowerIsAWirelessInterfaceWithNoWlanSwitchBlocked) {
    // A blocked radio still reports its interface name, so the whole state is compared and not
    // just the power. In the last case "wlp2s0" is listed first but "wlan1" is expected, since
    // "wla" sorts before "wlp".
    const struct {
        const char* name;
        Tree tree;
        WiFiState state;
    } cases[] = {
        {"no Wi-Fi interface", {{}, {{"wlan", 0, 0}}}, {false, std::nullopt}},
        {"interface, no switch", {{"wlan0"}, {}}, {true, "wlan0"}},
        {"blocked by software", {{"wlan0"}, {{"wlan", 1, 0}}}, {false, "wlan0"}},
        {"blocked by the hardware switch", {{"wlan0"}, {{"wlan", 0, 1}}}, {false, "wlan0"}},
        {"only Bluetooth blocked", {{"wlan0"}, {{"bluetooth", 1, 1}, {"wlan", 0, 0}}}, {true, "wlan0"}},
        {"first interface by name", {{"wlp2s0", "wlan1"}, {}}, {true, "wlan1"}},
    };
    for (const auto& c : cases) {
        writeTree(folder.path(), c.tree);
        EXPECT_EQ(make()->state(), c.state) << c.name;
    }
}

TEST_F(KernelWiFi, ReadsAgainEvery30SecondsAndReportsOnlyChanges) {
    writeTree(folder.path(), {{"wlan0"}, {{"wlan", 0, 0}}});
    auto wifi = make();
    // Shared with the observer: a delivery already under way when the token
    // goes still finds it.
    const auto inbox = std::make_shared<WexTesting::Inbox<std::string>>();
    auto& changes = *inbox;
    auto token = wifi->observePowerChanges([inbox](const std::string& name) { inbox->push(name); });
    // Blocked only once the observer is registered, so the change falls between two readings: on
    // before, off at the next one.
    writeTree(folder.path(), {{"wlan0"}, {{"wlan", 1, 0}}});
    // One second short of the period; the single second added below completes the 30.
    clock.advance(std::chrono::seconds(29));
    // The empty block runs after whatever was queued ahead of it, so a delivery made too early
    // would already be in the inbox when it is checked.
    queue.sync([] {});
    EXPECT_TRUE(changes.values().empty());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(changes.waitFor(1), std::vector<std::string>{"wlan0"});
    clock.advance(std::chrono::seconds(30)); // unchanged
    queue.sync([] {});
    EXPECT_EQ(changes.values().size(), 1u);
    EXPECT_THROW(wifi->enable(), NetworkError);
}

// The Wi-Fi object is a member, not a local, so that TearDown can release it before the mocks and
// the bus it talks to.
class NetworkManagerWiFi : public ::testing::Test {
protected:
    void SetUp() override { bus.emplace(folder.path(), "", BusKind::system); }
    void TearDown() override {
        // Clients go before what they are connected to: the Wi-Fi object, then the mocks, then the
        // bus. A test may have stopped the bus itself, so a second stop() has to succeed too.
        wifi.reset();
        mocks.clear();
        EXPECT_TRUE(bus->stop());
    }
    void startNetworkManager(const std::string& parameters) {
        mocks.push_back(std::make_unique<WexTesting::DBusMock>("networkmanager", parameters, BusKind::system));
        ASSERT_TRUE(answers("org.freedesktop.NetworkManager.GetDevices"));
    }
    // Waits until NetworkManager's object answers the method (it is starting).
    static bool answers(const std::string& method) {
        // A call that throws counts as "not yet" and is tried again; only running out of time
        // gives false.
        return WexTesting::waitUntil([&] {
            try {
                callOnBus(BusKind::system, "org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", method);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        });
    }
    void addWiFiDevice() {
        // The arguments are GVariant text, so strings carry their own single quotes and the number
        // names its type.
        callOnBus(BusKind::system, "org.freedesktop.NetworkManager", "/org/freedesktop",
                  "org.freedesktop.DBus.Mock.AddWiFiDevice", {"'wifi0'", "'wlan0'", "uint32 100"});
    }
    // The value travels as a variant in GVariant text: true becomes "<true>".
    void setManagerProperty(const std::string& name, bool value) {
        callOnBus(BusKind::system, "org.freedesktop.NetworkManager", "/org/freedesktop",
                  "org.freedesktop.DBus.Mock.SetProperty",
                  {"'/org/freedesktop/NetworkManager'", "'org.freedesktop.NetworkManager'", "'" + name + "'",
                   std::string("<") + (value ? "true" : "false") + ">"});
    }

    WexTesting::TemporaryFolder folder;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::vector<std::unique_ptr<WexTesting::DBusMock>> mocks;
    platform::dispatch::DispatchQueue queue{"WiFiEvents"};
    std::shared_ptr<WiFiPower> wifi;
};

TEST_F(NetworkManagerWiFi, OnWithBothSwitchesAndAWiFiDevice) {
    startNetworkManager("{}");
    wifi = WiFiPower::make({.queue = &queue});
    EXPECT_EQ(wifi->state(), (WiFiState{false, std::nullopt})); // no Wi-Fi device yet
    // Shared with the observer: a delivery already under way when the token
    // goes still finds it.
    const auto inbox = std::make_shared<WexTesting::Inbox<std::string>>();
    auto& changes = *inbox;
    auto token = wifi->observePowerChanges([inbox](const std::string& name) { inbox->push(name); });
    addWiFiDevice();
    EXPECT_EQ(changes.waitFor(1).front(), "wlan0");
    EXPECT_EQ(wifi->state(), (WiFiState{true, "wlan0"}));

    // The radio is on when the steps begin, and each step flips one switch, so every write is a
    // real change and the last one leaves it on again.
    const struct {
        const char* property;
        bool value;
        bool poweredOn;
    } steps[] = {
        {"WirelessEnabled", false, false},
        {"WirelessEnabled", true, true},
        {"WirelessHardwareEnabled", false, false},
        {"WirelessHardwareEnabled", true, true},
    };
    for (const auto& step : steps) {
        // Counted before the write, so the wait below can end only with a delivery that came
        // later. One write may bring more than one, hence the check for growth and for the last
        // name.
        const auto before = changes.values().size();
        setManagerProperty(step.property, step.value);
        const auto heard = changes.waitFor(before + 1);
        ASSERT_GT(heard.size(), before) << step.property;
        EXPECT_EQ(heard.back(), "wlan0");
        EXPECT_EQ(wifi->state().poweredOn, step.poweredOn) << step.property << " " << step.value;
    }
}

// The system bus goes away under the layer: the process stays, one line is
// logged, observers hear a change, and Wi-Fi reads as off.
TEST_F(NetworkManagerWiFi, LosingTheSystemBusReadsAsWiFiOff) {
    // Starts collecting before anything can be logged, so the count at the end covers the whole
    // test.
    WexTesting::LogLines log;
    startNetworkManager("{}");
    addWiFiDevice();
    wifi = WiFiPower::make({.queue = &queue});
    ASSERT_EQ(wifi->state(), (WiFiState{true, "wlan0"}));
    // Shared with the observer: a delivery already under way when the token
    // goes still finds it.
    const auto inbox = std::make_shared<WexTesting::Inbox<std::string>>();
    auto& changes = *inbox;
    auto token = wifi->observePowerChanges([inbox](const std::string& name) { inbox->push(name); });
    EXPECT_TRUE(bus->stop());
    ASSERT_TRUE(WexTesting::waitUntil([&] { return log.contains("Lost the system bus"); }));
    const auto heard = changes.waitFor(1);
    ASSERT_FALSE(heard.empty()) << "observers hear of it";
    // With the bus gone there is no default interface, so the name is empty.
    EXPECT_EQ(heard.front(), "");
    EXPECT_EQ(wifi->state(), (WiFiState{false, std::nullopt}));
    // Counted after state() has asked once more, so asking on a lost bus must not log the line
    // again.
    EXPECT_EQ(log.linesHolding("Lost the system bus"), 1u);
}

TEST_F(NetworkManagerWiFi, EnablingSetsWirelessEnabled) {
    // The device exists, so the radio reads as off because of this switch alone.
    startNetworkManager(R"({"WirelessEnabled": false})");
    addWiFiDevice();
    wifi = WiFiPower::make({.queue = &queue});
    EXPECT_FALSE(wifi->state().poweredOn);
    wifi->enable();
    // Read without waiting, so the write must have taken effect by the time enable() returns.
    EXPECT_TRUE(wifi->state().poweredOn);
}

TEST_F(NetworkManagerWiFi, ARefusedEnableThrows) {
    // A NetworkManager that has no such property refuses the write, as one
    // that polkit stops does.
    mocks.push_back(std::make_unique<WexTesting::DBusMock>(
        WexTesting::DBusMock::Object{"org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                     "org.freedesktop.NetworkManager"},
        BusKind::system));
    // make() picks NetworkManager only if its name is owned by then. The kernel fallback's
    // enable() throws the same error, so without this wait the test could pass and never reach the
    // refused write.
    ASSERT_TRUE(answers("org.freedesktop.DBus.Introspectable.Introspect"));
    wifi = WiFiPower::make({.queue = &queue});
    EXPECT_THROW(wifi->enable(), NetworkError);
}

} // namespace
} // namespace platform::network
