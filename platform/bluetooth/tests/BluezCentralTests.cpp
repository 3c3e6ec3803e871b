/*
 * Drives a BluezCentral against a fake BlueZ daemon on a bus of its own, with a clock moved by
 * hand and a temporary folder in place of the system's rfkill tree. The central's states and
 * advertisements are pushed into inboxes, and the fake keeps a record of the method calls it
 * received. The daemon, the bus and the client work at their own pace, so a test changes
 * something, waits on an inbox or on the call record, and then asserts. To show that nothing
 * happened, a test first lets something later be handled, through flush() or a further property
 * change.
 */
#include "testing/bluez/BluezFake.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayFormat.hpp"
#include "platform/bluetooth/le/ReplayRecorder.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <future>

namespace bt = platform::bluetooth;
namespace le = platform::bluetooth::le;
using le::CentralState;
using platform::dispatch::ManualClock;
using WexTesting::BluezFake;
using WexTesting::Inbox;
using namespace std::chrono_literals;

namespace {

// The data as it is set under a company number, without the number itself. A report puts the
// number in front, low byte first, so this payload under 0x004C arrives as 4C 00 07 19 01 0E 20
// 55. Its first byte, 0x07, is the type that a default request accepts.
const std::vector<std::uint8_t> kPayload{0x07, 0x19, 0x01, 0x0E, 0x20, 0x55};

// The order of the members matters, since they are destroyed from the last to the first: the
// tokens go before the inboxes that their observers push into, and the client goes before the
// clock, the folder and the fake it is connected to.
class BluezCentralTest : public ::testing::Test {
protected:
    // The switch is written as unblocked before any central exists. The client connects while the
    // fake has no adapter yet, so a test decides whether an adapter is found at the start or
    // appears later.
    void SetUp() override {
        std::filesystem::create_directories(rfkill.path() / "rfkill0");
        setRfkill("bluetooth", false);
        bluez = bt::BluezObjectManager::connect();
    }

    // The state observer is called with the current state while it subscribes, so `states` already
    // holds an entry when this returns. A test that needs a second central creates it directly,
    // which keeps that one's states and reports out of these shared inboxes.
    std::shared_ptr<le::BluezCentral> makeCentral() {
        auto central = le::BluezCentral::create(bluez, {.clock = &clock, .rfkillRoot = rfkill.path()});
        tokens.push_back(central->observeState([this](CentralState state) { states.push(state); }));
        tokens.push_back(central->observeAdvertisements([this](const le::Advertisement& report) { reports.push(report); }));
        return central;
    }

    // There is one switch, rfkill0, and a new call overwrites it: after setRfkill("wlan", true) no
    // Bluetooth switch is left in the folder. Each stream is a temporary that closes at the end of
    // its statement, so the files are complete when this returns.
    void setRfkill(const std::string& type, bool soft) {
        std::ofstream(rfkill.path() / "rfkill0" / "type") << type << "\n";
        std::ofstream(rfkill.path() / "rfkill0" / "soft") << (soft ? "1" : "0") << "\n";
        std::ofstream(rfkill.path() / "rfkill0" / "hard") << "0\n";
    }

    // Waits for the state to be reported after the one the last wait found.
    bool waitForState(CentralState state) {
        // Entries that earlier waits used up are skipped, so a state seen before cannot satisfy a
        // new wait. With unsupported and poweredOn in the inbox, a wait for poweredOn finds index
        // 1 and sets `consumed` to 2; a second wait for poweredOn then needs a new entry. The min
        // keeps the start of the search within the list.
        const auto seen = states.waitUntil([&](const auto& values) {
            return std::find(values.begin() + std::min(consumed, values.size()), values.end(), state) != values.end();
        });
        // The wait can also end without a match, so the returned values are searched again. In
        // that case `consumed` stays as it was and the entries can still be found by a later wait.
        const auto found = std::find(seen.begin() + std::min(consumed, seen.size()), seen.end(), state);
        if (found == seen.end()) return false;
        consumed = static_cast<std::size_t>(found - seen.begin()) + 1;
        return true;
    }

    std::size_t callCount(const std::string& method, const std::string& path = "/org/bluez/hci0") {
        return fake.calls(path, method).size();
    }

    // Returns once the bus thread has run everything posted before.
    void flush() {
        // The task refers to a local promise, which works because this function stays until the
        // task has run. If post() refuses, the assertion leaves before the wait, which would
        // otherwise have no end. The assertion leaves this function alone; the calling test goes
        // on.
        std::promise<void> done;
        ASSERT_TRUE(bluez->post([&] { done.set_value(); }));
        done.get_future().wait();
    }

    // The one discovery filter set: LE only, every advertisement reported.
    void expectOneLeFilterWithDuplicates() {
        // The count of one also shows that the filter was not set again for a later window or a
        // second request. Without DuplicateData, BlueZ may hold back repeated advertisements, and
        // the tests expect a report for each one received. A missing key makes at() throw, which
        // fails the test.
        const auto filters = fake.calls("/org/bluez/hci0", "SetDiscoveryFilter");
        ASSERT_EQ(filters.size(), 1u);
        const auto filter = filters[0].at(0).get<std::map<std::string, sdbus::Variant>>();
        EXPECT_EQ(filter.at("Transport").get<std::string>(), "le");
        EXPECT_TRUE(filter.at("DuplicateData").get<bool>());
    }

    // Satisfied by `count` calls or more. Where a surplus call would be wrong, the tests follow up
    // with flush() and an exact callCount().
    bool waitForCalls(const std::string& method, std::size_t count, const std::string& path = "/org/bluez/hci0") {
        return BluezFake::eventually([&] { return callCount(method, path) >= count; });
    }

    BluezFake fake;
    WexTesting::TemporaryFolder rfkill;
    ManualClock clock;
    std::shared_ptr<bt::BluezObjectManager> bluez;
    Inbox<CentralState> states;
    Inbox<le::Advertisement> reports;
    std::vector<WexBase::Cancellable> tokens;
    // How many entries of `states` the waits have used up, counted from the front.
    std::size_t consumed = 0;
};

} // namespace

TEST_F(BluezCentralTest, StateFollowsAdapterPowerRfkillAndAdapterPresence) {
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::unsupported)) << "no adapter";
    fake.addAdapter();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    fake.setPowered(false);
    ASSERT_TRUE(waitForState(CentralState::poweredOff));
    setRfkill("bluetooth", true);
    fake.setPowered(true);
    // The wait shows that the client has taken in the new Powered value, and the flush lets the
    // work posted to the bus thread finish. Without both, the check below could read the old
    // poweredOff and pass before the change had been handled.
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->adapters().at(0).powered; }));
    flush();
    EXPECT_EQ(central->state(), CentralState::poweredOff) << "powered, but the Bluetooth switch is on";
    setRfkill("wlan", true); // a blocked Wi-Fi switch does not count
    // Powered is already true here, so it has to go off first for the switch back on to be a
    // change.
    fake.setPowered(false);
    fake.setPowered(true);
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    fake.removeAdapter();
    ASSERT_TRUE(waitForState(CentralState::unsupported));
    fake.addAdapter();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    // The three expected entries come from the first adapter, from the power cycle with just the
    // Wi-Fi switch blocked, and from the adapter added again. A fourth would mean that the blocked
    // Bluetooth switch had been overlooked.
    const auto seen = states.values();
    // Powered again under a blocked Bluetooth switch never read as powered on.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), CentralState::poweredOn), 3);
    // This vector is read right after subscribing, with no wait, so the first call has to happen
    // inside observeState() itself. It is declared before the token, so it outlives the
    // subscription that writes to it.
    std::vector<CentralState> late;
    auto token = central->observeState([&](CentralState state) { late.push_back(state); });
    EXPECT_EQ(late, std::vector<CentralState>{CentralState::poweredOn}) << "the current state on subscription";
}

TEST_F(BluezCentralTest, NormalScanRunsFilteredDiscoveryInHiddenWindows) {
    fake.addAdapter();
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    // Remembered so that the opening and closing of windows can be shown to add no entry:
    // observers should not see the pauses between windows.
    const auto statesBefore = states.values().size();
    central->start({});
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));
    expectOneLeFilterWithDuplicates();
    EXPECT_EQ(central->scanMode(), "windows");

    clock.advance(3999ms);
    clock.advance(1ms);
    ASSERT_TRUE(waitForCalls("StopDiscovery", 1)) << "the window closes after 4 s";
    // The first window opened at 0 s and closed at 4 s; 8 s more makes 12 s, when the second one
    // opens.
    clock.advance(8s);
    ASSERT_TRUE(waitForCalls("StartDiscovery", 2)) << "the next window opens 12 s after the first";
    EXPECT_TRUE(central->isScanning());
    EXPECT_EQ(states.values().size(), statesBefore) << "windows change no state";

    central->start({}); // the same request again changes nothing
    // The second window is open at this moment, so stopping has to close it, which gives the
    // second StopDiscovery.
    central->stop();
    ASSERT_TRUE(waitForCalls("StopDiscovery", 2));
    EXPECT_FALSE(central->isScanning());
    ASSERT_TRUE(BluezFake::eventually([&] { return central->scanMode() == "idle"; }));
    // Sixty seconds would hold five rounds of 12 s. The count staying at 2 shows that stop() also
    // ended the window timing, not just the open window.
    clock.advance(60s);
    flush();
    EXPECT_EQ(callCount("StartDiscovery"), 2u);
}

TEST_F(BluezCentralTest, AggressiveScanIsContinuousForThirtySecondsAtATimeButNeverInLowPower) {
    fake.addAdapter();
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({.aggressive = true});
    ASSERT_TRUE(BluezFake::eventually([&] { return central->scanMode() == "continuous"; }));
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));
    // One second short of the 30 s limit, discovery must still be running; the next second brings
    // the change to windows. After 30 s of windows the continuous scan returns, without another
    // start().
    clock.advance(29s);
    flush();
    EXPECT_EQ(callCount("StopDiscovery"), 0u);
    clock.advance(1s);
    ASSERT_TRUE(BluezFake::eventually([&] { return central->scanMode() == "windows"; }));
    clock.advance(30s);
    ASSERT_TRUE(BluezFake::eventually([&] { return central->scanMode() == "continuous"; })) << "asked again after the rest";

    // This replaces a request that is still running, without a stop() in between. Low power wins
    // over aggressive, and 120 s is long enough for two full rounds of 30 s continuous and 30 s
    // rest, so a wrongly kept timer would have fired.
    central->start({.aggressive = true, .lowPower = true});
    ASSERT_TRUE(BluezFake::eventually([&] { return central->scanMode() == "windows"; }));
    clock.advance(120s);
    flush();
    EXPECT_EQ(central->scanMode(), "windows");
}

TEST_F(BluezCentralTest, ReportsDevice1ManufacturerDataWithTheLastRssi) {
    fake.addAdapter();
    const auto device = fake.addDevice("5A:11:22:33:44:55", "5A-11-22-33-44-55");
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({});
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));

    // Seven changes give four reports. The first payload is reported with -79; company 0x0006 and
    // the 0x12 data are not accepted; -50 arrives while the 0x12 data is the latest, so it is
    // stored but not reported. The second payload carries that -50, the change to 127 is reported
    // because the data is accepted again, and the repeated payload is the fourth. A wrongly
    // reported change would shift the values checked below.
    fake.setManufacturerData(device, 0x004C, kPayload); // the fake's device starts with RSSI -79
    fake.setManufacturerData(device, 0x0006, {0x01, 0x02, 0x03});
    fake.setManufacturerData(device, 0x004C, {0x12, 0x02, 0x01}); // Find My is not asked for
    fake.setRssi(device, -50);                                    // still the Find My data
    fake.setManufacturerData(device, 0x004C, kPayload);           // keeps RSSI -50
    fake.setRssi(device, 127);
    fake.setManufacturerData(device, 0x004C, kPayload); // the same advertisement again
    const auto values = reports.waitFor(4);
    ASSERT_EQ(values.size(), 4u);
    const auto address = *bt::BluetoothAddress::fromString("5A:11:22:33:44:55");
    const WexBase::Data expected{0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x55};
    EXPECT_EQ(values[0].manufacturerData, expected);
    EXPECT_EQ(values[0].rssi, -79);
    EXPECT_EQ(values[0].peripheral, le::peripheralIdentifier(address, bt::AddressType::publicAddress));
    EXPECT_EQ(values[0].address, address);
    EXPECT_EQ(values[0].name, std::nullopt) << "an alias that is the address says nothing";
    EXPECT_FALSE(values[0].isRefresh);
    EXPECT_EQ(values[1].rssi, -50);
    EXPECT_EQ(values[1].manufacturerData, expected);
    EXPECT_EQ(values[2].rssi, 127) << "the radio's 'not available' passes through";
    EXPECT_EQ(values[3].manufacturerData, expected) << "every received advertisement is reported";
    EXPECT_EQ(central->address(values[0].peripheral), (le::PeripheralAddress{address, bt::AddressType::publicAddress}));

    fake.removeDevice(device);
    ASSERT_TRUE(BluezFake::eventually([&] { return !central->address(values[0].peripheral); }))
        << "a device BlueZ removed leaves the table";

    // The name differs from the first time but the address is the same. The identifier is made
    // from the address and its type, so it has to match the earlier one, even though the device
    // had left the table in between.
    const auto again = fake.addDevice("5A:11:22:33:44:55", "Buds");
    fake.setManufacturerData(again, 0x004C, kPayload);
    const auto afterReAdd = reports.waitFor(5);
    ASSERT_EQ(afterReAdd.size(), 5u) << "a device added again reports again";
    EXPECT_EQ(afterReAdd[4].peripheral, values[0].peripheral) << "under the same identifier";
    EXPECT_TRUE(central->address(values[0].peripheral));
}

TEST_F(BluezCentralTest, IgnoresPropertyChangesForgedByAnotherBusClient) {
    fake.addAdapter();
    const auto device = fake.addDevice("5A:11:22:33:44:55", "Buds");
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({});
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));

    // The forged signal uses the device's own path and interface, so it differs from a genuine one
    // just in its sender.
    auto forger = sdbus::createObject(fake.connection(), device);
    auto signal = forger->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    // The data starts with 0x07, a type the request accepts, so it is not the type filter that
    // keeps it out. Its second byte, 0x66, tells it apart from kPayload, whose second byte is
    // 0x19.
    std::map<std::uint16_t, sdbus::Variant> data{{0x004C, sdbus::Variant(std::vector<std::uint8_t>{0x07, 0x66})}};
    signal << std::string("org.bluez.Device1")
           << std::map<std::string, sdbus::Variant>{{"ManufacturerData", sdbus::Variant(data)}}
           << std::vector<std::string>{};
    forger->emitSignal(signal);
    fake.setManufacturerData(device, 0x004C, kPayload);

    const auto values = reports.waitFor(1);
    // Company 0x0006 causes no report under this request, but it shows up in the client's device
    // record. Once it is there, a report for the forged signal would have arrived too, so the
    // count of one is final.
    fake.setManufacturerData(device, 0x0006, {0x01}); // handled after everything before it
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(device)->manufacturerData.count(0x0006) > 0; }));
    ASSERT_EQ(reports.values().size(), 1u);
    EXPECT_EQ(values[0].manufacturerData[3], 0x19) << "only the genuine change is reported";
    EXPECT_EQ(values[0].name, "Buds");
}

TEST_F(BluezCentralTest, RecoversByItselfWhenBluetoothdRestarts) {
    fake.addAdapter();
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({});
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));

    fake.stopDaemon();
    ASSERT_TRUE(waitForState(CentralState::resetting));
    // Resetting is held for 10 s to give the daemon time to return; after that its absence reads
    // as unsupported.
    clock.advance(10s);
    ASSERT_TRUE(waitForState(CentralState::unsupported)) << "a daemon that stays away";

    fake.startDaemon();
    // The new daemon starts without objects, so the adapter, and later the device, must be added
    // again. The central is not: its request survives, and no further start() is made in this
    // test.
    fake.addAdapter();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1)) << "scanning resumes on the new daemon";
    const auto device = fake.addDevice("5A:11:22:33:44:55", "Buds");
    fake.setManufacturerData(device, 0x004C, kPayload);
    EXPECT_EQ(reports.waitFor(1).size(), 1u);

    // The clock stands still here, so the 10 s do not run out and the state goes from resetting
    // straight back to poweredOn.
    fake.restart();
    ASSERT_TRUE(waitForState(CentralState::resetting));
    fake.addAdapter();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    EXPECT_TRUE(central->isScanning());
}

TEST_F(BluezCentralTest, UsesAnAdvertisementMonitorWhenBluezOffersOne) {
    fake.addAdapter();
    fake.addMonitorManager();
    const auto device = fake.addDevice("5A:11:22:33:44:55", "Buds");
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(device).has_value(); }));
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({});
    ASSERT_TRUE(BluezFake::eventually([&] { return !fake.registeredMonitorRoot().empty(); }));
    EXPECT_EQ(central->scanMode(), "monitor");
    // The pattern ends in the company number, low byte first, and the type byte: 4c00 and then 07,
    // as in kPayload. Asking for Find My adds a second pattern that ends in 12.
    EXPECT_EQ(fake.activateMonitors(bluez->uniqueName()), "or_patterns:00ff4c0007");

    central->start({.acceptFindMy = true});
    // The patterns can be read before the posted unregister and register
    // reach the daemon; a monitor call between the two would find none.
    ASSERT_TRUE(waitForCalls("RegisterMonitor", 2));
    ASSERT_TRUE(BluezFake::eventually([&] {
        return fake.activateMonitors(bluez->uniqueName()) == "or_patterns:00ff4c0007 00ff4c0012";
    })) << "a new request registers its patterns";

    fake.setManufacturerData(device, 0x004C, kPayload);
    ASSERT_EQ(reports.waitFor(1).size(), 1u);
    // DeviceFound by itself gives a report with the data already known, not marked as a refresh.
    // From then on the device counts as present, and after 10 s without news its data is reported
    // again as a refresh.
    fake.monitorCall(bluez->uniqueName(), "DeviceFound", device);
    ASSERT_EQ(reports.waitFor(2).size(), 2u);
    flush(); // the refresh timer is armed after the report
    clock.advance(10s);
    auto values = reports.waitFor(3);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_FALSE(values[1].isRefresh);
    EXPECT_TRUE(values[2].isRefresh) << "presence refresh between DeviceFound and DeviceLost";
    EXPECT_EQ(values[2].manufacturerData, values[1].manufacturerData);

    // A monitor call from anyone but BlueZ's owner is refused.
    auto proxy = sdbus::createProxy(fake.connection(), bluez->uniqueName(), "/org/wexlo/bluetooth/le/patterns");
    // This proxy lives on the test's own connection, which does not own BlueZ's name. The caller
    // gets an error, and the refusal is counted.
    EXPECT_THROW(proxy->callMethod("DeviceFound").onInterface("org.bluez.AdvertisementMonitor1").withArguments(sdbus::ObjectPath(device)),
                 sdbus::Error);
    EXPECT_EQ(central->refusedMonitorCallCount(), 1u);

    fake.monitorCall(bluez->uniqueName(), "DeviceLost", device);
    // A later change from the same daemon shows that DeviceLost has been handled.
    fake.setManufacturerData(device, 0x0006, {0x01});
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(device)->manufacturerData.count(0x0006) > 0; }));
    // Three times the 10 s after which the refresh came, so a timer that outlived DeviceLost would
    // have added to the three reports.
    clock.advance(30s);
    flush();
    EXPECT_EQ(reports.values().size(), 3u);
    EXPECT_EQ(callCount("StartDiscovery"), 0u);

    central->stop();
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.registeredMonitorRoot().empty(); }));
}

TEST_F(BluezCentralTest, RefusedDiscoveryReadsAsUnauthorized) {
    fake.addAdapter();
    fake.replaceMethod("/org/bluez/hci0", "org.bluez.Adapter1", "StartDiscovery",
                       "raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')");
    auto central = makeCentral();
    // The adapter itself can be read, so the state is poweredOn at first. The refusal shows when
    // start() leads to StartDiscovery, whose AccessDenied is a name that BluezCallError maps to
    // notAuthorized.
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({});
    ASSERT_TRUE(waitForState(CentralState::unauthorized));
    EXPECT_FALSE(central->isScanning());
}

// The system bus goes away under BlueZ's client: the process stays, one line
// is logged, BlueZ reads as absent with its adapters gone, and the central
// reads as resetting.
TEST_F(BluezCentralTest, LosingTheSystemBusReadsAsBluezGoneWithOneLogLine) {
    // Created before the bus is stopped, so that the line about the loss is caught.
    WexTesting::LogLines log;
    fake.addAdapter();
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    fake.stopBus();
    ASSERT_TRUE(BluezFake::eventually([&] { return log.contains("Lost the system bus"); }));
    ASSERT_TRUE(waitForState(CentralState::resetting));
    // flush() cannot be used from here on, as it depends on post() being accepted. The log line
    // and the resetting state are what the test waits for instead.
    EXPECT_EQ(bluez->status(), bt::ServiceStatus::absent);
    EXPECT_TRUE(bluez->adapters().empty());
    EXPECT_FALSE(bluez->post([] {})) << "the bus thread has ended: nothing may wait on it";
    EXPECT_EQ(log.linesHolding("Lost the system bus"), 1u);
}

TEST_F(BluezCentralTest, RefusedObjectsReadAsUnauthorized) {
    fake.addAdapter();
    fake.replaceMethod("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                       "raise dbus.exceptions.DBusException('refused', name='org.freedesktop.DBus.Error.AccessDenied')");
    // The fixture's client connected before GetManagedObjects was replaced, so it has its answer
    // already. A new client is needed to meet the refusal, and makeCentral() would use the old
    // one.
    auto refused = bt::BluezObjectManager::connect();
    auto central = le::BluezCentral::create(refused, {.clock = &clock, .rfkillRoot = rfkill.path()});
    ASSERT_TRUE(BluezFake::eventually([&] { return central->state() == CentralState::unauthorized; }));
    EXPECT_TRUE(refused->adapters().empty());
}

TEST_F(BluezCentralTest, MonitorReleasedByBluezFallsBackToWindows) {
    fake.addAdapter();
    fake.addMonitorManager();
    // The client has to know of the monitor manager before start() is called, so that the central
    // begins with a monitor and the change to windows can be put down to Release.
    ASSERT_TRUE(BluezFake::eventually([&] { return !bluez->adapters().empty() && bluez->adapters()[0].hasMonitorManager; }));
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({});
    ASSERT_TRUE(BluezFake::eventually([&] { return !fake.registeredMonitorRoot().empty(); }));
    fake.monitorCall(bluez->uniqueName(), "Release", "/");
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));
    EXPECT_EQ(central->scanMode(), "windows");

    // A new daemon is asked for a monitor again.
    fake.restart();
    // The fallback holds for the daemon that released the monitor. After the restart the same
    // request gets a monitor again, with no new start().
    fake.addAdapter();
    fake.addMonitorManager();
    ASSERT_TRUE(BluezFake::eventually([&] { return !fake.registeredMonitorRoot().empty(); }));
    EXPECT_EQ(central->scanMode(), "monitor");
}

TEST_F(BluezCentralTest, RecorderWritesWhatTheBackendSeesAsAReplayFile) {
    fake.addAdapter();
    const auto device = fake.addDevice("5A:11:22:33:44:55", "Buds");
    // The device must be known as paired before the recorder is made, because the first recorded
    // line is expected to be the paired device.
    fake.update(device, "org.bluez.Device1",
                {{"Paired", sdbus::Variant(true)}, {"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))}});
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(device) && bluez->device(device)->paired; }));
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    WexTesting::TemporaryFolder notifyFolder;
    bt::BluezPairedDeviceDirectory directory(bluez, platform::notify::NotifyCenter::open(notifyFolder.path()));
    std::ostringstream recording;
    {
        // The scope ends the recorder before the text is read back. It refers to the central, the
        // directory, the stream and the clock, all of which are declared outside and outlive it.
        le::ReplayRecorder recorder(*central, &directory, recording, clock);
        central->start({});
        ASSERT_TRUE(waitForCalls("StartDiscovery", 1));
        // The clock has not moved since the recorder was made, so the advertisement is recorded at
        // 1.5 s. That number has an exact binary form, which lets the test compare it with
        // EXPECT_EQ.
        clock.advance(1500ms);
        fake.setManufacturerData(device, 0x004C, kPayload);
        ASSERT_EQ(reports.waitFor(1).size(), 1u);
        flush(); // the recorder hears the report after the test's observer
    }
    std::istringstream input(recording.str());
    const auto lines = le::parseReplay(input, "recording");
    ASSERT_EQ(lines.size(), 3u) << recording.str();
    const auto& paired = std::get<le::ReplayPaired>(lines[0].event);
    EXPECT_EQ(paired.alias, "Buds");
    EXPECT_EQ(paired.modalias, "bluetooth:v004Cp200E");
    EXPECT_EQ(std::get<CentralState>(lines[1].event), CentralState::poweredOn);
    const auto& advertisement = std::get<le::ReplayAdvertisement>(lines[2].event);
    EXPECT_EQ(lines[2].t, 1.5);
    EXPECT_EQ(advertisement.address, paired.address) << "the same replacement for the same device";
    EXPECT_NE(advertisement.address.string(), "5A:11:22:33:44:55");
    EXPECT_EQ(advertisement.manufacturerData, (WexBase::Data{0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x55}));
    EXPECT_EQ(advertisement.rssi, -79);
    EXPECT_EQ(recording.str().find("5A:11:22:33:44:55"), std::string::npos);
}

// The client's device records carry Battery1's Percentage: loaded with the
// objects, followed through PropertiesChanged (as deviceChanged with the
// battery bit), and read as absent when out of range.
TEST_F(BluezCentralTest, DevicesCarryTheirBattery1Percentage) {
    fake.addAdapter();
    const auto path = fake.addDevice("AA:BB:CC:DD:EE:01", "Buds");
    auto device = sdbus::createProxy(fake.connection(), "org.bluez", path);
    device->callMethod("AddProperties")
        .onInterface("org.freedesktop.DBus.Mock")
        .withArguments(std::string("org.bluez.Battery1"),
                       std::map<std::string, sdbus::Variant>{{"Percentage", sdbus::Variant(std::uint8_t{55})}});

    // A second client, connected after Battery1 was added, gets the percentage with the objects it
    // loads and not through a later signal.
    auto loaded = bt::BluezObjectManager::connect();
    ASSERT_TRUE(loaded->waitUntilCurrent(10s));
    ASSERT_TRUE(loaded->device(path));
    EXPECT_EQ(loaded->device(path)->batteryPercentage, std::optional<std::uint8_t>(55));

    Inbox<bt::BluezEvent> events;
    auto token = loaded->observe([&](const bt::BluezEvent& event) {
        if (event.kind == bt::BluezEvent::Kind::deviceChanged) events.push(event);
    });
    std::size_t rounds = 0;
    // The value goes from 55 to 54, then to 150. As a percentage ends at 100, 150 reads as absent,
    // yet going from 54 to absent is still a change and must raise its own event with the battery
    // bit.
    for (const std::uint8_t percentage : {std::uint8_t{54}, std::uint8_t{150}}) {
        fake.update(path, "org.bluez.Battery1", {{"Percentage", sdbus::Variant(percentage)}});
        // waitUntilCurrent() returns once the change has been applied.
        ASSERT_TRUE(loaded->waitUntilCurrent(10s));
        const auto expected = percentage <= 100 ? std::optional(percentage) : std::nullopt;
        EXPECT_EQ(loaded->device(path)->batteryPercentage, expected) << int(percentage);
        const auto seen = events.values();
        // Exactly one deviceChanged event is allowed for each update, so the expected size grows
        // by one per round.
        ASSERT_EQ(seen.size(), ++rounds);
        EXPECT_TRUE(seen.back().changes.contains(bt::DeviceChanges::batteryPercentage));
        EXPECT_EQ(seen.back().device->batteryPercentage, expected);
    }
}

// BlueZ keeps one discovery and one filter per bus connection: two centrals
// on one client share them, and each gets only what its own request accepts.
TEST_F(BluezCentralTest, CentralsOfOneClientShareOneDiscovery) {
    fake.addAdapter();
    const auto device = fake.addDevice("5A:11:22:33:44:55", "Phone");
    auto headsets = makeCentral();
    // Created without makeCentral() so that its reports land in an inbox of their own and can be
    // told apart from those of `headsets`.
    auto phones = le::BluezCentral::create(bluez, {.clock = &clock, .rfkillRoot = rfkill.path()});
    Inbox<le::Advertisement> phoneReports;
    tokens.push_back(phones->observeAdvertisements([&](const le::Advertisement& report) { phoneReports.push(report); }));
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    ASSERT_TRUE(BluezFake::eventually([&] { return phones->state() == CentralState::poweredOn; }));

    // Both ask for a continuous scan, so no window closes by itself and a StopDiscovery can come
    // from nothing but the calls to stop().
    headsets->start({.aggressive = true});
    phones->start({.aggressive = true, .acceptOtherTypes = true});
    ASSERT_TRUE(BluezFake::eventually([&] { return headsets->scanMode() == "continuous" && phones->scanMode() == "continuous"; }));
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));
    flush();
    EXPECT_EQ(callCount("StartDiscovery"), 1u);
    EXPECT_EQ(callCount("SetDiscoveryFilter"), 1u);

    // Type 0x10 goes to `phones` alone, while the payload's 0x07 goes to both, which makes two
    // reports against one. The type is at index 2 of a report, after the two bytes of the company
    // number.
    fake.setManufacturerData(device, 0x004C, {0x10, 0x05, 0x01});
    fake.setManufacturerData(device, 0x004C, kPayload);
    ASSERT_EQ(phoneReports.waitFor(2).size(), 2u) << "other types for the central that accepts them";
    ASSERT_EQ(reports.waitFor(1).size(), 1u);
    EXPECT_EQ(reports.values()[0].manufacturerData[2], 0x07);

    headsets->stop();
    ASSERT_TRUE(BluezFake::eventually([&] { return headsets->scanMode() == "idle"; }));
    flush();
    EXPECT_EQ(callCount("StopDiscovery"), 0u) << "the other central still scans";
    fake.setManufacturerData(device, 0x004C, {0x0C, 0x0E, 0x00});
    EXPECT_EQ(phoneReports.waitFor(3).size(), 3u);
    // The last central to stop ends the shared discovery. The other inbox still holds its single
    // report, so the 0x0C data did not reach the stopped central.
    phones->stop();
    ASSERT_TRUE(waitForCalls("StopDiscovery", 1));
    EXPECT_EQ(reports.values().size(), 1u);
}

TEST_F(BluezCentralTest, EachCentralOfOneClientExportsItsOwnMonitor) {
    fake.addAdapter();
    fake.addMonitorManager();
    auto first = makeCentral();
    auto second = le::BluezCentral::create(bluez, {.clock = &clock, .rfkillRoot = rfkill.path()});
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    ASSERT_TRUE(BluezFake::eventually([&] { return second->state() == CentralState::poweredOn; }));
    first->start({});
    second->start({.acceptOtherTypes = true});
    ASSERT_TRUE(BluezFake::eventually([&] { return first->scanMode() == "monitor" && second->scanMode() == "monitor"; }));
    ASSERT_TRUE(waitForCalls("RegisterMonitor", 2));
    const auto registrations = fake.calls("/org/bluez/hci0", "RegisterMonitor");
    // The two monitors are exported on the same connection, so they need different object paths
    // for BlueZ to tell them apart.
    EXPECT_NE(registrations[0].at(0).get<sdbus::ObjectPath>(), registrations[1].at(0).get<sdbus::ObjectPath>());
}

// Every advertiser: continuous discovery even where a monitor is offered, a
// report for each added device and each advertisement-carrying change,
// whatever its data; scanning comes back with BlueZ.
TEST_F(BluezCentralTest, EveryAdvertiserRequestScansContinuouslyAndReportsAnyDevice) {
    fake.addAdapter();
    fake.addMonitorManager();
    auto central = makeCentral();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    central->start({.everyAdvertiser = true});
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1));
    expectOneLeFilterWithDuplicates();
    EXPECT_EQ(central->scanMode(), "continuous");
    EXPECT_EQ(callCount("RegisterMonitor"), 0u) << "no monitor pattern matches every advertisement";
    // Twice the 30 s after which an aggressive scan falls back to windows; this kind of request
    // has no such limit.
    clock.advance(60s);
    flush();
    EXPECT_EQ(callCount("StopDiscovery"), 0u) << "discovery runs for as long as it is asked for";

    // Each of the five steps gives one report: the device as added, the RSSI change to -60,
    // company 0x0006, the service data and the payload. The later ones keep the -60, since nothing
    // changes the RSSI again.
    const auto device = fake.addDevice("5A:11:22:33:44:55", "5A-11-22-33-44-55"); // RSSI -79, no data
    fake.setRssi(device, -60);
    fake.setManufacturerData(device, 0x0006, {0x01, 0x02});
    fake.setServiceData(device, "0000fe2c-0000-1000-8000-00805f9b34fb", {0x01});
    fake.setManufacturerData(device, 0x004C, kPayload);
    const auto values = reports.waitFor(5);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0].rssi, -79) << "the device as added";
    EXPECT_TRUE(values[0].manufacturerData.empty());
    EXPECT_EQ(values[1].rssi, -60);
    EXPECT_EQ(values[2].manufacturerData, (WexBase::Data{0x06, 0x00, 0x01, 0x02})) << "another company's data";
    EXPECT_EQ(values[3].rssi, -60) << "service data alone is an advertisement too";
    EXPECT_EQ(values[4].manufacturerData[0], 0x4C) << "company 0x004C first when present";

    // The request is not repeated after the restart. The new device carries no manufacturer data,
    // so its report, the sixth, shows that the resumed scan still accepts every advertiser.
    fake.restart();
    ASSERT_TRUE(waitForState(CentralState::resetting));
    fake.addAdapter();
    ASSERT_TRUE(waitForState(CentralState::poweredOn));
    ASSERT_TRUE(waitForCalls("StartDiscovery", 1)) << "discovery resumes on the new daemon";
    (void)fake.addDevice("5A:11:22:33:44:66", "Tag");
    ASSERT_EQ(reports.waitFor(6).size(), 6u);
    EXPECT_EQ(reports.values()[5].name, "Tag");

    central->stop();
    ASSERT_TRUE(waitForCalls("StopDiscovery", 1));
}
