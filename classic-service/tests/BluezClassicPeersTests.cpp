/*
 * Runs the classic peer wrapper and its BlueZ backend against a fake bluetoothd on a bus. Devices
 * are put into the fake, start() loads them into the client's table and builds the wrapper on it,
 * and later changes pass from the fake through that table to the wrapper and on to the delegate's
 * queue. These steps run on other threads, so a test waits with delivered() or
 * BluezFake::eventually() before it looks. The returning-daemon test keeps the fake and replaces
 * the client, backend, wrapper and delegate for each round.
 */
#include "classic-service/tests/PeerFixtures.hpp"

#include "classic-service/Peers/IOBluetoothDevice.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

using namespace ClassicPeerAgent;
using namespace ClassicPeerAgentTesting;
using platform::bluetooth::BluezObjectManager;
using platform::bluetooth::ServiceStatus;
using platform::bluetooth::classic::BluezClassicPeerBackend;
using WexTesting::BluezFake;

namespace {

constexpr const char* kDevice = "org.bluez.Device1";
constexpr const char* kHeadset = "40:00:00:00:00:01";
constexpr const char* kSpeaker = "40:00:00:00:00:02";
constexpr const char* kMouse = "40:00:00:00:00:03";
constexpr const char* kOddClass = "40:00:00:00:00:04";
constexpr const char* kStranger = "40:00:00:00:00:05";

// The text must parse as an address, since the result is dereferenced as it comes; the constants
// above do.
WexBase::Data bytes(const char* text) {
    const auto address = *platform::bluetooth::BluetoothAddress::fromString(text);
    return WexBase::Data(address.bytes().begin(), address.bytes().end());
}

// Holds the client's bus thread until destroyed: whatever the fake does
// meanwhile is all in the table the client loads next.
class BusThreadHold {
public:
    explicit BusThreadHold(BluezObjectManager& bluez) {
        // The posted task blocks the bus thread until the promise is fulfilled. The future is
        // shared because that makes the lambda copyable, which a plain future would not.
        EXPECT_TRUE(bluez.post([released = released_.get_future().share()] { released.wait(); }));
    }
    // Lets the bus thread go on. Waiting for that thread while a hold is still in scope would not
    // return.
    ~BusThreadHold() { released_.set_value(); }

private:
    std::promise<void> released_;
};

class BluezClassicPeers : public ::testing::Test {
protected:
    // Where the returning bluetoothd's paired headset first shows.
    enum class Arrival { inTheLoadedTable, addedAfterTheLoad };

    // The client is not connected here, so a test can add more devices to the first load or choose
    // how the wrapper meets it.
    void SetUp() override {
        fake.addAdapter();
        headset = pairedDevice(kHeadset, "Buds", 0x240404, "audio-headset", "bluetooth:v004Cp200Ed0100");
    }

    std::string pairedDevice(const char* address, const std::string& alias, std::uint32_t cod, const std::string& icon,
                             const std::string& modalias) {
        const auto path = fake.addDevice(address, alias);
        // The device is added first and paired by a second change. A client that is already
        // connected can therefore see it unpaired for a moment.
        fake.update(path, kDevice,
                    {{"Paired", sdbus::Variant(true)}, {"Class", sdbus::Variant(cod)}, {"Icon", sdbus::Variant(icon)},
                     {"Modalias", sdbus::Variant(modalias)}});
        return path;
    }

    void start() {
        bluez = BluezObjectManager::connect();
        // The table is loaded before the wrapper exists, so the devices already there cause no
        // calls to the delegate. A failure here leaves just this helper, not the test that called
        // it.
        ASSERT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(10)));
        makeWrapper();
    }

    // Apart from start(), so that a test can also build the wrapper before the first load.
    void makeWrapper() {
        backend = std::make_shared<BluezClassicPeerBackend>(bluez);
        wrapper = WexloCBClassicManagerWrapper::initWithDelegate(delegate, queue, {.backend = backend, .diagnostics = diagnostics});
    }

    // Kills bluetoothd and starts another with the headset paired again.
    void leaveAndComeBack(Arrival arrival) {
        ASSERT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
        fake.stopDaemon();
        // The client learns of the daemon's end over the bus, so the empty list and the refused
        // connect below hold only after this wait.
        ASSERT_TRUE(BluezFake::eventually([&] { return bluez->status() == ServiceStatus::absent; }));
        EXPECT_TRUE(wrapper->fetchClassicPeersData().empty());
        EXPECT_FALSE(wrapper->connectDeviceWithAddress(bytes(kHeadset)));
        {
            std::optional<BusThreadHold> hold;
            // With the bus thread held, the client cannot load until the adapter and the paired
            // headset exist. In the other case the wait for "present" puts the load before them.
            // The closing brace releases the hold, so the wait after it can succeed.
            if (arrival == Arrival::inTheLoadedTable) hold.emplace(*bluez);
            fake.startDaemon();
            if (arrival == Arrival::addedAfterTheLoad) {
                ASSERT_TRUE(BluezFake::eventually([&] { return bluez->status() == ServiceStatus::present; }));
            }
            fake.addAdapter();
            headset = pairedDevice(kHeadset, "Buds", 0x240404, "audio-headset", "bluetooth:v004Cp200Ed0100");
        }
        ASSERT_TRUE(BluezFake::eventually([&] { return wrapper->fetchClassicPeersData().size() == 1; }));
    }

    // Waits until BlueZ's changes so far have reached the wrapper and the
    // delegate's queue has run what they caused.
    std::vector<std::string> delivered() {
        // The order matters: the changes must first have come in from the bus and been put on the
        // queue, so that the empty block then runs behind them.
        EXPECT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(10)));
        queue.sync([] {});
        return delegate->names();
    }

    // Declared first and so destroyed last: the fixture lets go of the wrapper, the backend and
    // the client before the bus they talk to goes away.
    BluezFake fake;
    std::string headset;
    std::shared_ptr<BluezObjectManager> bluez;
    std::shared_ptr<BluezClassicPeerBackend> backend;
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics = std::make_shared<ClassicPairingStateDiagnostics>();
    platform::dispatch::DispatchQueue queue{"BluezClassicPeersTests"};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<WexloCBClassicManagerWrapper> wrapper;
};

} // namespace

TEST_F(BluezClassicPeers, AFullFetchListsPairedClassicPeersThenConnectedLEDevices) {
    pairedDevice(kSpeaker, "Kitchen", 0x240414, "audio-card", "usb:v05ACp0265d0100");
    const auto mouse = fake.addDevice(kMouse, "Travel Mouse");
    fake.update(mouse, kDevice, {{"Appearance", sdbus::Variant(std::uint16_t{0x03C2})}});
    fake.connectDevice(kMouse);
    const auto odd = fake.addDevice(kOddClass, "Odd");
    // Class is given as text although BlueZ sends a number. The device is paired, but without a
    // readable class it does not count as a classic one.
    fake.update(odd, kDevice, {{"Paired", sdbus::Variant(true)}, {"Class", sdbus::Variant(std::string("0x240404"))}});
    // Needed for the listing: read as an LE device, it appears because it is connected, not
    // because it is paired.
    fake.connectDevice(kOddClass);
    // Neither paired nor connected, so it stays out: five devices give four records.
    fake.addDevice(kStranger, "Stranger");
    fake.connectDevice(kHeadset);
    fake.setBattery(headset, 70);
    fake.addInput(headset);
    start();

    const auto records = wrapper->fetchClassicPeersData();
    // Fatal, as the records are read by index below.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].address, bytes(kHeadset));
    EXPECT_EQ(records[0].name, "Buds");
    EXPECT_EQ(records[0].category, "Headphone");
    EXPECT_EQ(records[0].vendorID, 0x004C);
    EXPECT_EQ(records[0].vendorIDSource, 1);
    EXPECT_EQ(records[0].productID, 0x200E);
    EXPECT_EQ(records[0].connectionState, 2);
    EXPECT_DOUBLE_EQ(records[0].batteryLevelMain.value(), 0.7);
    EXPECT_TRUE(bluez->device(headset)->hasInput);
    EXPECT_EQ(records[1].address, bytes(kSpeaker));
    // The source follows the prefix of the modalias: "bluetooth:" gives 1 for the headset and
    // "usb:" gives 2 here.
    EXPECT_EQ(records[1].vendorIDSource, 2);
    EXPECT_EQ(records[1].category, "Headphone") << "an unmapped icon leaves it to the class of device";
    EXPECT_EQ(records[1].connectionState, 0);
    EXPECT_FALSE(records[1].isReportingBatteryPercent);
    EXPECT_EQ(records[2].address, bytes(kMouse));
    EXPECT_EQ(records[2].productID, -9);
    EXPECT_EQ(records[2].category, "Mouse");
    EXPECT_EQ(records[3].address, bytes(kOddClass)) << "a Class of the wrong type reads as none: an LE device";
    // This device has no modalias. 0xFFF7 is 65536 - 9, the 16-bit form of the -9 that the mouse
    // shows as its product.
    EXPECT_EQ(records[3].vendorID, 0xFFF7);
}

TEST_F(BluezClassicPeers, ConnectionAndBatteryChangesReachTheDelegate) {
    start();
    fake.connectDevice(kHeadset);
    fake.setBattery(headset, 30);
    fake.disconnectDevice(kHeadset);
    // Three changes make four calls, because the disconnect is followed by a "changed" of its own.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"connected", "changed", "disconnected", "changed"}));
    const auto calls = delegate->calls.values();
    EXPECT_DOUBLE_EQ(calls[1].device.batteryLevelMain.value(), 0.3);
    EXPECT_EQ(calls[2].device.connectionState, 0);
}

TEST_F(BluezClassicPeers, RequestsAreSentAndACancelLeavesAConnectedDeviceAlone) {
    start();
    ASSERT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
    fake.connectDevice(kHeadset);
    ASSERT_EQ(delivered(), std::vector<std::string>{"connected"});

    const auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(backend, bytes(kHeadset));
    ASSERT_TRUE(device);
    // BlueZ's Disconnect would drop an established link, so a cancel on a connected device must
    // stop at this answer. That nothing was sent can be checked only once a later request has
    // arrived.
    EXPECT_EQ(device->cancelPendingConnection(), ConnectionCancel::alreadyConnected);
    EXPECT_TRUE(wrapper->connectDeviceWithAddress(bytes(kHeadset)));
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.calls(headset, "Connect").size() == 1; }));
    EXPECT_TRUE(fake.calls(headset, "Disconnect").empty()) << "the request after it has arrived: no Disconnect was sent";

    EXPECT_TRUE(wrapper->closeConnectionForDeviceWithAddress(bytes(kHeadset)));
    ASSERT_TRUE(BluezFake::eventually([&] { return fake.calls(headset, "Disconnect").size() == 1; }));
}

TEST_F(BluezClassicPeers, RenamingAConnectedPeerSetsItsAliasAndADisconnectedOneIsRefused) {
    start();
    EXPECT_FALSE(wrapper->setName("Desk", bytes(kHeadset)));
    fake.connectDevice(kHeadset);
    // The rename is refused for a disconnected peer, so the client's table must show the link
    // before it is tried again.
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(headset)->connected; }));
    // The spaces around the name are trimmed before it becomes the alias.
    EXPECT_TRUE(wrapper->setName(" Desk ", bytes(kHeadset)));
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(headset)->alias == "Desk"; }));
    EXPECT_EQ(wrapper->fetchNameForDeviceWithAddress(bytes(kHeadset)), "Desk");
}

TEST_F(BluezClassicPeers, UnpairingRemovesTheDeviceAndTellsTheDelegate) {
    start();
    const auto device = IOBluetoothDevice::wexlo_deviceWithAddressData(backend, bytes(kHeadset));
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->wexlo_safeUnpair());
    // The request succeeds before its effect is visible; the device is gone once the daemon's
    // removal has reached the client's table.
    ASSERT_TRUE(BluezFake::eventually([&] { return !bluez->device(headset); }));
    EXPECT_EQ(delivered(), std::vector<std::string>{"unpaired"});
    EXPECT_TRUE(wrapper->fetchClassicPeersData().empty());
}

TEST_F(BluezClassicPeers, ChangesForgedByAnotherBusClientAreIgnored) {
    start();
    // Uses the headset's own path and a well-formed signal, so the sender is what sets it apart
    // from a real change.
    auto forger = sdbus::createObject(fake.connection(), headset);
    auto signal = forger->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
    signal << std::string(kDevice) << std::map<std::string, sdbus::Variant>{{"Connected", sdbus::Variant(true)}}
           << std::vector<std::string>{};
    forger->emitSignal(signal);
    // A real change sent after the forged one marks the point where the forged one has been
    // passed. It makes no delegate call itself, because the headset is not connected.
    fake.setBattery(headset, 55);
    ASSERT_TRUE(BluezFake::eventually([&] { return bluez->device(headset)->batteryPercentage == 55; }));
    EXPECT_TRUE(delivered().empty());
    EXPECT_FALSE(bluez->device(headset)->connected);
}

// bluetoothd may add its paired devices before or after a client has loaded
// its table: the delegate hears the same either way.
TEST_F(BluezClassicPeers, BluetoothdLeavingAndComingBackReloadsEverything) {
    for (const auto arrival : {Arrival::inTheLoadedTable, Arrival::addedAfterTheLoad}) {
        SCOPED_TRACE(arrival == Arrival::inTheLoadedTable ? "in the loaded table" : "added after the load");
        delegate = std::make_shared<RecordingDelegate>();
        start();
        // A failed ASSERT in the helper returns from the helper alone; this wrapper ends the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(leaveAndComeBack(arrival));
        fake.connectDevice(kHeadset);
        EXPECT_EQ(delivered(), (std::vector<std::string>{"paired", "connected"})) << "changes of the new daemon are followed";
        // The next round starts as this one did: a known headset, not connected (so not observed).
        fake.disconnectDevice(kHeadset);
        ASSERT_TRUE(BluezFake::eventually([&] { return !bluez->device(headset)->connected; }));
    }
}

TEST_F(BluezClassicPeers, TheFirstLoadIsListedButNotAnnounced) {
    bluez = BluezObjectManager::connect();
    {
        // The wrapper follows the client before the client's first load.
        BusThreadHold hold(*bluez);
        // Built while the load is held back, so the wrapper is already listening when the devices
        // come in. They must still be taken as the starting state, unlike after a daemon's return,
        // where the same headset is announced as "paired".
        makeWrapper();
    }
    ASSERT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(10)));
    EXPECT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
    EXPECT_TRUE(delivered().empty());
}
