/*
 * Checks how a peer known to the Bluetooth backend becomes a device record, and how requests and
 * identifier lookups behave when that peer changes or disappears. The fixture puts a peer into an
 * in-memory backend and looks it up again by its address bytes. The resulting device and the
 * preferences share this backend. Requests are recorded there as text in the order sent, so tests
 * can also show that a call sent nothing.
 */
#include "classic-service/tests/PeerFixtures.hpp"

#include "classic-service/Peers/AddressConversions.hpp"
#include "classic-service/Peers/IOBluetoothDevice.hpp"
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"

#include "WexClassic/Device/BluetoothClassicHeadsetState.hpp"

#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"

#include <gtest/gtest.h>

using namespace ClassicPeerAgent;
using namespace ClassicPeerAgentTesting;
using platform::bluetooth::BluezDevice;
using platform::bluetooth::classic::MemoryClassicPeerBackend;

namespace {

class IOBluetoothDeviceRecords : public ::testing::Test {
protected:
    // Adds the peer before looking it up, and dereferences the result unchecked, so the peer needs
    // a valid address. Adding is a side effect that the request and removal tests rely on.
    IOBluetoothDevice device(const BluezDevice& peer) {
        backend->add(peer);
        return *IOBluetoothDevice::wexlo_deviceWithAddressData(backend, bytesOf(peer));
    }

    std::shared_ptr<MemoryClassicPeerBackend> backend = std::make_shared<MemoryClassicPeerBackend>();
    // Initialized from the backend, which must therefore stay declared above it.
    WCBluetoothPreferencesManager preferences{backend};
};

} // namespace

// Colons, dashes or no separator, in either case, lead to the same bytes, and the normalized form
// is lowercase with dashes. The fourth byte is 0x0D so that a lost leading zero would show.
TEST(AddressConversions, EveryTextFormGivesTheSameSixBytes) {
    const WexBase::Data expected{0xAA, 0xBB, 0xCC, 0x0D, 0xEE, 0xFF};
    for (const char* text : {"AA:BB:CC:0D:EE:FF", "aa-bb-cc-0d-ee-ff", "aabbcc0deeff", "AaBbCc0DeEfF", "aa:bb:cc:0d:ee:ff"}) {
        EXPECT_EQ(bluetoothAddressData(text), expected) << text;
        EXPECT_EQ(normalizedBluetoothAddressString(text), "aa-bb-cc-0d-ee-ff") << text;
    }
    // Text that is not a full address gives six 0xFF bytes rather than an empty result, so callers
    // cannot detect bad input by length. Five octets count as bad too.
    EXPECT_EQ(bluetoothAddressData("not an address"), WexBase::Data(6, 0xFF));
    EXPECT_EQ(bluetoothAddressData("AA:BB:CC:DD:EE"), WexBase::Data(6, 0xFF));
    EXPECT_EQ(bluetoothDescriptionForLogs(expected), "…:ee:ff") << "logs carry the last two bytes only";
    EXPECT_FALSE(exactBluetoothAddress(WexBase::Data(7, 1)));
    EXPECT_TRUE(exactBluetoothAddress(expected));
}

TEST_F(IOBluetoothDeviceRecords, RecordTakesTheIdentifierFromThePreferencesAndTheClassRule) {
    auto peer = classicPeer("30:00:00:00:00:01");
    peer.connected = true;
    peer.batteryPercentage = 40;
    // The "usb:" prefix yields vendor ID source 2, which stands for USB in the Bluetooth device ID
    // numbering.
    peer.modalias = "usb:v05ACp0265d0100";
    peer.icon = "input-keyboard"; // not read here: the class of device decides
    const auto record = device(peer).wexlo_classicDeviceData(preferences);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->identifier, platform::bluetooth::le::peripheralIdentifier(*peer.address, peer.addressType).uuidString());
    EXPECT_EQ(record->category, "Headphone");
    EXPECT_EQ(record->vendorIDSource, 2);
    EXPECT_EQ(record->connectionState, 2);
    EXPECT_TRUE(record->isReportingBatteryPercent);
    EXPECT_EQ(record->primaryBud, 0) << "no headset state without a source";
    EXPECT_EQ(record->listeningModeConfigs, 0);
    EXPECT_TRUE(WexClassic::BluetoothClassicHeadsetState::fromData(*record).inEarState.empty())
        << "no bud reads as in the ear without a source";

    auto quiet = classicPeer("30:00:00:00:00:02", "");
    // A name made up of spaces counts as no name, and then there is no record at all.
    quiet.name = "  ";
    EXPECT_EQ(device(quiet).wexlo_classicDeviceData(preferences), std::nullopt) << "a device without a name";

    auto resting = classicPeer("30:00:00:00:00:03");
    resting.paired = false;
    // The major class sits in bits 8 to 12 and the minor class in bits 2 to 7, so this is 0x5C0, a
    // peripheral. It has no category, yet the unpaired device still gets a record.
    resting.deviceClass = (5u << 8) | (0x30u << 2);
    const auto restingRecord = device(resting).wexlo_classicDeviceData(preferences);
    ASSERT_TRUE(restingRecord);
    EXPECT_FALSE(restingRecord->isPaired);
    EXPECT_EQ(restingRecord->category, std::nullopt);
}

TEST_F(IOBluetoothDeviceRecords, CancellingLeavesAConnectedDeviceAloneAndDisconnectsAPendingOne) {
    auto connected = classicPeer("30:00:00:00:00:04");
    connected.connected = true;
    EXPECT_EQ(device(connected).cancelPendingConnection(), ConnectionCancel::alreadyConnected);
    EXPECT_TRUE(backend->requests().empty());

    // Not connected, so cancelling sends a disconnect. The device object outlives the peer's
    // removal and still knows its path, but the second cancel finds no peer and adds no request.
    const auto pending = device(classicPeer("30:00:00:00:00:05"));
    EXPECT_EQ(pending.cancelPendingConnection(), ConnectionCancel::sent);
    backend->removePeer(pending.peer().path);
    EXPECT_EQ(pending.cancelPendingConnection(), ConnectionCancel::notFound) << "the device went meanwhile";
    EXPECT_EQ(backend->requests(), std::vector<std::string>{"Disconnect " + pending.peer().path});
}

TEST_F(IOBluetoothDeviceRecords, UnpairingRemovesTheDeviceAndListeningModesAreNeutral) {
    const auto peer = classicPeer("30:00:00:00:00:06");
    const auto target = device(peer);
    // The getters and the setter return 0, and the setter sends nothing: the request list below
    // holds the removal alone.
    EXPECT_EQ(target.safeGetListeningMode(), 0);
    EXPECT_EQ(target.safeGetListeningModeConfigs(), 0);
    EXPECT_EQ(target.safeSetListeningModeToMode(3), 0);
    EXPECT_TRUE(target.wexlo_safeUnpair());
    EXPECT_FALSE(target.wexlo_safeForceUnpair()) << "already gone";
    EXPECT_EQ(backend->requests(), std::vector<std::string>{"RemoveDevice " + peer.path});
    EXPECT_FALSE(IOBluetoothDevice::wexlo_deviceWithAddressData(backend, bytesOf(peer)));
    // Five bytes are not an address, so the lookup gives nothing instead of padding them.
    EXPECT_FALSE(IOBluetoothDevice::wexlo_deviceWithAddressData(backend, WexBase::Data(5, 0x30)));
}

TEST_F(IOBluetoothDeviceRecords, PreferencesTranslateBothWaysAndLearnNewDevicesOnAMiss) {
    const auto peer = lePeripheral("C0:00:00:00:00:07");
    const auto identifier = platform::bluetooth::le::peripheralIdentifier(*peer.address, peer.addressType).uuidString();
    // The miss is not remembered: once the peer is added, the same question is answered.
    EXPECT_EQ(preferences.addressForPeripheralWithIdentifier(identifier), std::nullopt);
    backend->add(peer);
    EXPECT_EQ(preferences.addressForPeripheralWithIdentifier(identifier), "C0:00:00:00:00:07");
    // Lowercase with dashes is accepted as input, while addresses come back in uppercase with
    // colons.
    EXPECT_EQ(preferences.identifierForPeripheralWithAddress("c0-00-00-00-00-07"), identifier);
    EXPECT_EQ(preferences.identifierForPeripheralWithAddress("nonsense"), std::nullopt);
    EXPECT_EQ(preferences.identifierForPeripheralWithAddress(std::nullopt), std::nullopt);
    backend->removePeer(peer.path);
    EXPECT_EQ(preferences.addressForPeripheralWithIdentifier(identifier), "C0:00:00:00:00:07")
        << "entries are never removed";
}
