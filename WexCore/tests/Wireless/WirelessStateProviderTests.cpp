// The wireless state and its provider over a Wi-Fi radio the tests switch and
// a Bluetooth state manager they feed, on a main queue with a manual clock.

#include "WexCore/Discovery/BluetoothStateManager.hpp"
#include "WexCore/Wireless/WirelessStateProvider.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "WexCore/tests/Wireless/WirelessTestSupport.hpp"
#include "testing/LogLines.hpp"

#include <algorithm>

namespace WexCore {
namespace {

using CentralState = platform::bluetooth::le::CentralState;
using platform::network::WiFiState;

TEST(WirelessState, TextFormAndSetAlgebra) {
    using W = WirelessState;
    // The raw value is the sum of the bits: Wi-Fi 0x04 and denied permission 0x08 give 0x0C.
    // Denial is printed as a suffix, not among the radios. A bit without a name, such as 0x01,
    // stays in the raw value but prints like the empty state.
    const struct {
        W state;
        std::uint8_t raw;
        const char* text;
    } cases[] = {
        {W{W::wifi, W::bluetooth}, 0x06, "WirelessState(WiFi + Bluetooth)"},
        {W{W::bluetooth}, 0x02, "WirelessState(Bluetooth)"},
        {W{W::wifi, W::bluetoothDenied}, 0x0C, "WirelessState(WiFi) [Bluetooth Permission Denied]"},
        {W{}, 0x00, "WirelessState(!)"},
        {W(0x01), 0x01, "WirelessState(!)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.state.rawValue, c.raw);
        EXPECT_EQ(c.state.description(), c.text);
    }
    const W both{W::wifi, W::bluetooth};
    EXPECT_TRUE(W{W::wifi}.isSubset(both));
    EXPECT_FALSE(both.isSubset(W{W::wifi}));
    EXPECT_TRUE(W{W::wifi}.isDisjoint(W{W::bluetoothDenied}));
    EXPECT_EQ(both.subtracting(W{W::wifi}), W{W::bluetooth});
    // As bits, 0x06 and 0x0C differ in 0x0A: the shared Wi-Fi bit drops out, leaving Bluetooth
    // 0x02 and denied 0x08.
    EXPECT_EQ(both.symmetricDifference(W{W::wifi, W::bluetoothDenied}), (W{W::bluetooth, W::bluetoothDenied}));
}

class WirelessStateProviderTest : public testing::MainQueueOnManualClock {
protected:
    // Calls the manager's state callback as a backend would, then drains so that the provider has
    // seen the change before the test goes on.
    void feedBluetooth(CentralState state) {
        onMain([&] { bluetooth.centralDidUpdateState(state); });
        drain();
    }
    void activate() {
        provider.activate();
        drain();
    }

    std::shared_ptr<testing::FakeWiFiPower> wifi = std::make_shared<testing::FakeWiFiPower>();
    int backendsMade = 0;
    BluetoothStateManager bluetooth{{
        .makeBackend = [this]() -> std::shared_ptr<platform::bluetooth::le::Central> {
            ++backendsMade;
            return nullptr;
        },
        .queue = platform::dispatch::mainQueue(),
        .mayActivate = [] { return true; },
        .isVirtualMachine = [] { return false; },
    }};
    bool inHelper = false;
    WirelessStateProvider provider{wifi, bluetooth, {.activatesBluetooth = [this] { return inHelper; }}};
};

TEST_F(WirelessStateProviderTest, FoldsTheRadiosIntoOneState) {
    const struct {
        const char* name;
        WiFiState wifi;
        std::optional<CentralState> bluetooth;
        std::uint8_t raw;
    } cases[] = {
        {"both on", {true, "wlan0"}, CentralState::poweredOn, 0x06},
        {"Bluetooth unauthorised", {true, "wlan0"}, CentralState::unauthorized, 0x0C},
        {"both off", {false, "wlan0"}, CentralState::poweredOff, 0x00},
        {"no Bluetooth adapter", {false, "wlan0"}, CentralState::unsupported, 0x00},
        {"Bluetooth not known yet: counts as on", {true, "wlan0"}, std::nullopt, 0x06},
        {"no Wi-Fi interface counts as off", {true, std::nullopt}, CentralState::poweredOn, 0x02},
    };
    for (const auto& c : cases) {
        // Each row gets a new provider, and the radios are set before it is activated, so the
        // result comes from its first reading and not from a change event.
        WirelessStateProvider fresh(wifi, bluetooth, {.activatesBluetooth = [] { return false; }});
        wifi->set(c.wifi);
        feedBluetooth(c.bluetooth.value_or(CentralState::unknown));
        fresh.activate();
        drain();
        EXPECT_EQ(fresh.state().rawValue, c.raw) << c.name;
        // The Bluetooth manager is shared between rows, so its state is put back to unknown for
        // the next one.
        feedBluetooth(CentralState::unknown);
    }
}

TEST_F(WirelessStateProviderTest, StartsOnAndPublishesNoStateInBetween) {
    EXPECT_EQ(provider.state().rawValue, 0x06); // before activate, whatever the radios do
    wifi->set({false, "wlan0"});
    std::vector<std::uint8_t> published;
    auto token = provider.projectedState()->observe({}, [&](const WirelessState& state) { published.push_back(state.rawValue); });
    activate();
    feedBluetooth(CentralState::poweredOn);
    feedBluetooth(CentralState::unauthorized); // power and permission change together
    feedBluetooth(CentralState::unauthorized); // the same again: nothing
    // Activation folds Wi-Fi off with Bluetooth unknown, which counts as on, into 0x02. Powered on
    // gives 0x02 again and publishes nothing. Unauthorised then clears one bit and sets another in
    // a single step to 0x08, with neither 0x00 nor 0x0A in between.
    EXPECT_EQ(published, (std::vector<std::uint8_t>{0x02, 0x08}));
}

TEST_F(WirelessStateProviderTest, FollowsPowerEventsOfTheDefaultInterfaceOnly) {
    activate();
    activate();
    // A second activation does not register another observer.
    EXPECT_EQ(wifi->registrations(), 1);
    // The radio already reads as off, but the event names another interface, so the provider does
    // not take the new state over.
    wifi->change({false, "wlan0"}, "wlan1");
    drain();
    EXPECT_TRUE(provider.state().contains(WirelessState::wifi));
    wifi->change({false, "wlan0"}, "wlan0");
    drain();
    EXPECT_FALSE(provider.state().contains(WirelessState::wifi));
    // set() reports no event, so only the explicit reload can pick this up.
    wifi->set({true, "wlan0"});
    provider.reloadState();
    drain();
    EXPECT_TRUE(provider.state().contains(WirelessState::wifi));
}

TEST_F(WirelessStateProviderTest, BluetoothIsActivatedOnlyInTheHelper) {
    activate();
    EXPECT_EQ(backendsMade, 0);
    // Bluetooth that was never activated is still unknown, and unknown counts as on.
    EXPECT_TRUE(provider.state().contains(WirelessState::bluetooth));

    inHelper = true;
    WirelessStateProvider helper(wifi, bluetooth, {.activatesBluetooth = [this] { return inHelper; }});
    helper.activate();
    drain();
    EXPECT_EQ(backendsMade, 1);
}

TEST_F(WirelessStateProviderTest, ARefusedEnableIsLoggedAndNothingChanges) {
    WexFoundation::DiskLog::flush();
    WexTesting::LogLines logs;
    activate();
    // The radio now throws from enable(). The provider catches that and logs the error's text
    // after its own prefix.
    wifi->refuse(true);
    provider.enableWiFi();
    EXPECT_EQ(wifi->enableCalls(), 1);
    WexFoundation::DiskLog::flush();
    const auto lines = logs.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("Failed to enable WiFi. Not authorized to control networking.") != std::string::npos;
    }));
    wifi->set({false, std::nullopt}); // no interface: nothing to switch on
    provider.enableWiFi();
    // Still 1: without an interface the call ends before it reaches the radio.
    EXPECT_EQ(wifi->enableCalls(), 1);
}

} // namespace
} // namespace WexCore
