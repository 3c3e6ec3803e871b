// The advisory manager over a wireless state and a Host Swap setting that the
// tests set, on a main queue with a manual clock.

#include "WexCore/Discovery/BluetoothStateManager.hpp"
#include "WexCore/Wireless/InoperableStateAdvisoryManager.hpp"
#include "WexCore/Wireless/SystemSettingsLauncher.hpp"
#include "WexCore/Wireless/WirelessStateProvider.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "WexCore/tests/Wireless/WirelessTestSupport.hpp"
#include "testing/LogLines.hpp"

#include <algorithm>
#include <unordered_set>

namespace WexCore {
namespace {

using namespace std::chrono_literals;
using W = WirelessState;

TEST(InoperableStateAdvisory, BuiltInsAndEquality) {
    EXPECT_EQ(InoperableStateAdvisory::bluetooth().title, "Bluetooth is disabled on this computer");
    EXPECT_EQ(InoperableStateAdvisory::wifiHostSwap({}).actions.at(0).buttonTitle, "Enable WiFi");
    std::vector<std::string> ids;
    for (const auto& advisory : InoperableStateAdvisory::defaultAdvisories({})) ids.push_back(advisory.id);
    // The comparison is element by element, so it pins the order of the built-ins as well as their
    // ids.
    EXPECT_EQ(ids, (std::vector<std::string>{"bluetooth", "bluetoothHostSwap", "wifiHostSwap", "bluetoothAndWiFiHostSwap"}));

    // Buttons compare by title alone; the state is part of the value.
    auto withOtherHandler = InoperableStateAdvisory::bluetooth();
    withOtherHandler.actions[0].handler = [] {};
    EXPECT_EQ(withOtherHandler, InoperableStateAdvisory::bluetooth());
    auto withState = InoperableStateAdvisory::bluetooth();
    withState.wirelessState = W{W::wifi};
    EXPECT_NE(withState, InoperableStateAdvisory::bluetooth());
    // Four values go in and three remain: the copy with the other handler equals the plain
    // Bluetooth advisory and collapses into it, while the one with a state stays apart. The hash
    // has to leave the handler out as well, or equal values could land in different buckets.
    const std::unordered_set<InoperableStateAdvisory> set{InoperableStateAdvisory::bluetooth(), withOtherHandler, withState,
                                                          InoperableStateAdvisory::empty()};
    EXPECT_EQ(set.size(), 3u);
}

// The desktop value may be a colon-separated list, so "ubuntu:GNOME" finds the GNOME command. An
// entry has to match whole: text that merely starts with GNOME gives nothing. The result is an
// argument list with the program first, and nullopt means no command for that desktop.
TEST(SystemSettingsLauncher, RunsTheDesktopsOwnBluetoothPage) {
    const struct {
        const char* desktops;
        std::optional<std::vector<std::string>> command;
    } cases[] = {
        {"GNOME", std::vector<std::string>{"gnome-control-center", "bluetooth"}},
        {"ubuntu:GNOME", std::vector<std::string>{"gnome-control-center", "bluetooth"}},
        {"KDE", std::vector<std::string>{"systemsettings", "kcm_bluetooth"}},
        {"XFCE", std::nullopt},
        {"", std::nullopt},
        {"GNOME; rm -rf ~", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemSettingsLauncher::bluetoothSettingsCommand(c.desktops), c.command) << c.desktops;
}

// State and setting changes go in on the main queue, and their effect shows once the manual clock
// has moved 500 ms, the manager's delay before an update. The manager is built from the provider
// and the setting declared above it, so it has to stay last: constructed after them, destroyed
// before them.
class AdvisoryManagerTest : public testing::MainQueueOnManualClock {
protected:
    void SetUp() override {
        // Lines an earlier test left on the disk log's queue are not ours.
        WexFoundation::DiskLog::flush();
        // Capture starts after the flush, so linesWith counts only what this test logs.
        logs.emplace();
        onMain([&] { manager.activate(); });
        // Longer than the 500 ms delay, so an update started by activation is over before the test
        // body changes anything.
        advance(600ms);
    }
    // Queued work may refer to the members below, so it runs out before they are destroyed.
    void TearDown() override { drain(); }

    // Writes the provider's published state directly, so a test can pick any combination without
    // switching radios.
    void setState(W state) {
        onMain([&] { provider.projectedState()->setWrappedValue(state); });
    }
    void setHostSwap(bool on) {
        onMain([&] { hostSwap->setWrappedValue(on); });
    }
    std::optional<std::string> currentId() {
        std::optional<std::string> id;
        onMain([&] {
            if (auto current = manager.currentAdvisory()) id = current->id;
        });
        return id;
    }
    // The log is written on its own queue, so the flush has to come first or recent lines would be
    // missed.
    long linesWith(const std::string& text) {
        WexFoundation::DiskLog::flush();
        const auto lines = logs->lines();
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }

    std::optional<WexTesting::LogLines> logs;
    std::shared_ptr<testing::FakeWiFiPower> wifi = std::make_shared<testing::FakeWiFiPower>();
    // The backend is null and activation is refused, so no real Bluetooth stack is touched.
    BluetoothStateManager bluetooth{{
        .makeBackend = [] { return std::shared_ptr<platform::bluetooth::le::Central>(); },
        .queue = platform::dispatch::mainQueue(),
        .mayActivate = [] { return false; },
        .isVirtualMachine = [] { return false; },
    }};
    WirelessStateProvider provider{wifi, bluetooth, {.activatesBluetooth = [] { return false; }}};
    std::shared_ptr<WexFoundation::TracksChanges<bool>> hostSwap = WexFoundation::TracksChanges<bool>::make(false);
    // Read through the closure below whenever the manager asks, so a test can flip it after
    // activation.
    bool virtualMachine = false;
    InoperableStateAdvisoryManager manager{provider, hostSwap, {.isVirtualMachine = [this] { return virtualMachine; }}};
};

TEST_F(AdvisoryManagerTest, ChoosesByHostSwapAndTheWirelessState) {
    // A denied Bluetooth permission wins even when both radios are on. With Host Swap off only
    // Bluetooth matters, so missing Wi-Fi gives no advisory; with it on, each missing radio
    // counts. All rows share one manager, so each also tests the change from the row before.
    const struct {
        bool hostSwap;
        W state;
        std::optional<std::string> advisory;
    } cases[] = {
        {false, W{W::wifi, W::bluetoothDenied}, "bluetoothPermission"},
        {true, W{W::wifi, W::bluetooth, W::bluetoothDenied}, "bluetoothPermission"},
        {false, W{W::bluetooth}, std::nullopt},
        {false, W{W::wifi}, "bluetooth"},
        {true, W{W::wifi, W::bluetooth}, std::nullopt},
        {true, W{W::bluetooth}, "wifiHostSwap"},
        {true, W{W::wifi}, "bluetoothHostSwap"},
        {true, W{}, "bluetoothAndWiFiHostSwap"},
    };
    for (const auto& c : cases) {
        setHostSwap(c.hostSwap);
        setState(c.state);
        advance(500ms);
        EXPECT_EQ(currentId(), c.advisory) << c.state.description() << " host swap " << c.hostSwap;
        if (c.advisory) EXPECT_EQ(manager.currentAdvisory()->wirelessState, c.state);
    }
}

TEST_F(AdvisoryManagerTest, TheWiFiAdvisoryButtonSwitchesOnTheProvidersRadio) {
    // The radio is off but has an interface; without one, the provider would not try to switch it
    // on.
    wifi->set({false, "wlan0"});
    setHostSwap(true);
    setState(W{W::bluetooth});
    advance(500ms);
    ASSERT_EQ(currentId(), "wifiHostSwap");
    onMain([&] { manager.currentAdvisory()->actions.at(0).handler(); });
    EXPECT_EQ(wifi->enableCalls(), 1);
}

TEST_F(AdvisoryManagerTest, ANewStateRepublishesAndRadiosBackRemove) {
    setState(W{});
    advance(500ms);
    setState(W{W::wifi}); // Wi-Fi back: the same advisory for the new state
    advance(500ms);
    EXPECT_EQ(currentId(), "bluetooth");
    // Both publications carry the same id. The second is not dropped as a duplicate because the
    // state inside it went from empty to Wi-Fi, which makes the advisories unequal.
    EXPECT_EQ(linesWith("Publishing \"bluetooth\""), 2);
    setState(W{W::wifi, W::bluetooth});
    advance(500ms);
    EXPECT_EQ(currentId(), std::nullopt);
    EXPECT_EQ(linesWith("Removing advisory: \"bluetooth\""), 1);
    EXPECT_EQ(linesWith("Withdrawing \"bluetooth\""), 1);
}

TEST_F(AdvisoryManagerTest, ThreeChanges100MillisecondsApartGiveOneUpdate) {
    std::vector<std::optional<InoperableStateAdvisory>> changes;
    WexBase::Cancellable token;
    onMain([&] { token = manager.projectedCurrentAdvisory()->observe({}, [&](const auto& advisory) { changes.push_back(advisory); }); });
    setState(W{});
    advance(100ms);
    setState(W{W::wifi});
    advance(100ms);
    setState(W{});
    // The changes fall at 0, 100 and 200 ms, so this reaches 699 ms. A delay counted from the
    // first change would have ended at 500 ms; each change restarts it, and the update comes at
    // 700 ms with the last state.
    advance(499ms);
    EXPECT_TRUE(changes.empty());
    advance(1ms);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0]->id, "bluetooth");
    EXPECT_EQ(changes[0]->wirelessState, W{});
    // The observer writes to a local vector, so it is cancelled before that goes out of scope.
    onMain([&] { token.cancel(); });
}

TEST_F(AdvisoryManagerTest, AnAdvisoryThatReplacesTheWirelessStateStaysUntilWithdrawnOrAVirtualMachine) {
    const auto custom = InoperableStateAdvisory::make("custom", W{}, "Title", "Message", true, false, {});
    // A direct publish takes effect without the 500 ms delay, which applies to updates caused by
    // state changes.
    onMain([&] { manager.publish(custom); });
    setState(W{});
    advance(500ms);
    EXPECT_EQ(currentId(), "custom");
    EXPECT_EQ(linesWith("Not replacing advisory \"custom\" with \"bluetooth\" because custom replaces wireless state"), 1);
    // Both radios on would normally remove the advisory, but this one is kept.
    setState(W{W::wifi, W::bluetooth});
    advance(500ms);
    EXPECT_EQ(currentId(), "custom");
    EXPECT_EQ(linesWith("Not removing advisory \"custom\" because it replaces wireless state"), 1);

    // Withdrawal works only for the current advisory; another one leaves it in place and logs both
    // ids.
    onMain([&] { manager.withdraw(InoperableStateAdvisory::wifiHostSwap({})); });
    EXPECT_EQ(currentId(), "custom");
    EXPECT_EQ(linesWith("Ignoring request to withdraw (current: \"custom\"; withdrawn: \"wifiHostSwap\")"), 1);

    // Setting the flag starts nothing by itself. The state change after it triggers the update
    // that reads the flag, and that update clears even an advisory that replaces the wireless
    // state.
    virtualMachine = true;
    setState(W{});
    advance(500ms);
    EXPECT_EQ(currentId(), std::nullopt);
    EXPECT_EQ(linesWith("Skipping advisory update: running in a virtual machine"), 1);
}

TEST_F(AdvisoryManagerTest, TheObservableMirrorFollowsOnTheMainQueue) {
    ObservableInoperableStateAdvisoryManager* mirror = nullptr;
    // Held in an optional so that the mirror can be both built and destroyed inside main queue
    // blocks.
    std::optional<ObservableInoperableStateAdvisoryManager> made;
    std::vector<std::optional<std::string>> seen;
    WexBase::Cancellable token;
    onMain([&] {
        made.emplace(manager);
        mirror = &*made;
        token = mirror->observeAdvisory([&](const auto& advisory) {
            seen.push_back(advisory ? std::optional<std::string>(advisory->id) : std::nullopt);
        });
    });
    setHostSwap(true);
    setState(W{W::bluetooth});
    advance(500ms);
    onMain([&] { manager.publish(*manager.currentAdvisory()); }); // equal: dropped
    drain();
    std::optional<std::string> mirrored;
    onMain([&] { mirrored = mirror->advisory() ? std::optional<std::string>(mirror->advisory()->id) : std::nullopt; });
    EXPECT_EQ(mirrored, "wifiHostSwap");
    // One entry shows two things: the observer is not called with the initial empty value, and
    // publishing an equal advisory again does not reach it.
    EXPECT_EQ(seen, (std::vector<std::optional<std::string>>{"wifiHostSwap"}));
    onMain([&] {
        // The observer goes before the mirror it watches.
        token.cancel();
        made.reset();
    });
}

} // namespace
} // namespace WexCore
