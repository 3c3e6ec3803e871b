/*
 * Checks how BlueZ devices become the records that the classic service gives its clients. A test
 * builds a peer, changes the fields it cares about and loads it into an in-memory backend; the
 * wrapper then turns the backend's peers into records, which are compared field by field. Backend,
 * delegate and diagnostics are shared between fixture and wrapper, so a test can change the input
 * or look at side effects without a real Bluetooth stack. The rules that pick a category are also
 * called directly, without a fetch.
 */
#include "classic-service/tests/PeerFixtures.hpp"

#include "classic-service/Peers/ClassicAccessoryCategoryRules.hpp"
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"

#include "WexClassic/Device/BluetoothClassicHeadsetState.hpp"

#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"

#include <gtest/gtest.h>

using namespace ClassicPeerAgent;
using namespace ClassicPeerAgentTesting;
using platform::bluetooth::BluezDevice;
using platform::bluetooth::classic::MemoryClassicPeerBackend;

namespace {

class PeerRecords : public ::testing::Test {
protected:
    // Loads the peers and fetches at once, with no wait in between, so these tests rely on the
    // wrapper seeing the backend's new contents on the next fetch.
    std::vector<WexClassic::BluetoothClassicDeviceData> fetch(std::vector<BluezDevice> peers) {
        backend->reload(std::move(peers));
        return wrapper->fetchClassicPeersData();
    }

    // Gives nullopt unless exactly one record came out, so a peer that was dropped or listed twice
    // is caught by the caller's ASSERT_TRUE before the record is read.
    std::optional<WexClassic::BluetoothClassicDeviceData> fetchOne(BluezDevice peer) {
        const auto records = fetch({std::move(peer)});
        if (records.size() != 1) return std::nullopt;
        return records.front();
    }

    std::shared_ptr<MemoryClassicPeerBackend> backend = std::make_shared<MemoryClassicPeerBackend>();
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics = std::make_shared<ClassicPairingStateDiagnostics>();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Declared last because its initializer uses the three members above. It gets the same
    // diagnostics object that the pairing state test queries.
    std::shared_ptr<WexloCBClassicManagerWrapper> wrapper = WexloCBClassicManagerWrapper::initWithDelegate(
        delegate, platform::dispatch::DispatchQueue("PeerRecordsTests"), {.backend = backend, .diagnostics = diagnostics});
};

} // namespace

TEST_F(PeerRecords, ClassicPeerCarriesItsIdentityStateAndTheNeutralHeadsetFields) {
    auto peer = classicPeer("10:00:00:00:00:01", "  Kitchen Buds\n");
    // Name and alias differ on purpose, so the record's name shows which of the two was used.
    peer.name = "Buds Pro";
    peer.connected = true;
    peer.modalias = "bluetooth:v004Cp200Ed0100";
    peer.batteryPercentage = 80;
    const auto record = fetchOne(peer);
    ASSERT_TRUE(record);
    // Computed with the same function from the address and its type, so the test pins where the
    // identifier comes from and not a literal value.
    const auto identifier =
        platform::bluetooth::le::peripheralIdentifier(*peer.address, peer.addressType).uuidString();
    EXPECT_EQ(record->identifier, identifier);
    EXPECT_EQ(record->name, "Kitchen Buds") << "the alias, trimmed";
    EXPECT_EQ(record->address, bytesOf(peer));
    EXPECT_EQ(record->vendorID, 0x004C);
    EXPECT_EQ(record->vendorIDSource, 1);
    EXPECT_EQ(record->productID, 0x200E);
    EXPECT_TRUE(record->isPaired);
    EXPECT_EQ(record->connectionState, 2);
    // The percentage becomes a fraction: 80 / 100 = 0.8.
    EXPECT_DOUBLE_EQ(record->batteryLevelMain.value(), 0.8);
    EXPECT_TRUE(record->isReportingBatteryPercent);
    EXPECT_EQ(record->transportType, "Bluetooth");
    EXPECT_EQ(record->category, "Headphone");
    EXPECT_EQ(record->categoryOrigin, WexFoundation::ClassicAccessoryCategoryOrigin::deviceMetadata);
    // From here on the values are the neutral ones a record carries when the peer supplies no
    // headset details.
    EXPECT_EQ(record->primaryBud, 2);
    EXPECT_EQ(record->smartRoutingMode, 0);
    EXPECT_EQ(record->listeningMode, 0);
    EXPECT_EQ(record->headsetFeatureBitMaskValue, 0u);
    EXPECT_FALSE(record->isAccessoryPowerSourceBacked);
    // BlueZ says nothing of where the buds are: neither reads as in the ear or in the case.
    const auto state = WexClassic::BluetoothClassicHeadsetState::fromData(*record);
    EXPECT_TRUE(state.inEarState.empty());
    EXPECT_TRUE(state.inCaseState.empty());
    EXPECT_FALSE(state.isBudStateReliable);
}

TEST_F(PeerRecords, VendorSourceAndProductComeFromTheModalias) {
    struct Case {
        std::optional<std::string> modalias;
        std::uint16_t vendor;
        std::uint8_t source;
        std::int64_t product;
    };
    // The prefix decides the source: bluetooth gives 1 and usb gives 2. The hexadecimal digits
    // after v and p give vendor and product, so v004Cp200E reads as 0x004C and 0x200E. A modalias
    // that can't be read in full gives zero for all three fields: "bluetooth:v004C" loses its
    // valid vendor too, because the product is missing.
    for (const auto& c : {Case{"bluetooth:v004Cp200Ed0100", 0x004C, 1, 0x200E},
                          Case{"usb:v05ACp0265d0100", 0x05AC, 2, 0x0265},
                          Case{"bluetooth:vZZZZp0001d0001", 0, 0, 0},
                          Case{"bluetooth:v004C", 0, 0, 0},
                          Case{"pci:v00008086d00001234", 0, 0, 0},
                          Case{std::nullopt, 0, 0, 0}}) {
        auto peer = classicPeer("10:00:00:00:00:02");
        peer.modalias = c.modalias;
        const auto record = fetchOne(peer);
        ASSERT_TRUE(record);
        SCOPED_TRACE(c.modalias.value_or("(none)"));
        EXPECT_EQ(record->vendorID, c.vendor);
        EXPECT_EQ(record->vendorIDSource, c.source);
        EXPECT_EQ(record->productID, c.product);
    }
}

TEST_F(PeerRecords, CategoryComesFromIconThenClassOfDeviceThenName) {
    struct Case {
        std::optional<std::string> icon;
        std::optional<std::uint32_t> cod;
        std::string name;
        std::optional<std::string> expected;
    };
    // Builds a class of device with major class 5, peripheral, in the bits from 8 up and the minor
    // class from bit 2 up. For example, peripheral(0x10) is 0x500 | 0x40 = 0x540.
    const auto peripheral = [](std::uint32_t minor) { return (5u << 8) | (minor << 2); };
    for (const auto& c : {
             // The class alone would give "Headphone" here, as the rule test below shows for
             // 0x240404, so "Keyboard" proves that the icon wins. Further down, minor 0x20 is a
             // mouse while 0x25 is a trackpad, so the low minor bits count as well. Names match
             // regardless of case, and "Mouse and Keyboard" gives "Mouse".
             Case{"input-keyboard", 0x240404, "Buds", "Keyboard"},     // the icon first
             Case{"computer", std::nullopt, "x", "Computer"},
             Case{"phone", std::nullopt, "x", "Phone"},
             Case{"audio-headphones", std::nullopt, "x", "Headphone"},
             Case{"input-gaming", std::nullopt, "x", "Game Controller"},
             Case{"input-mouse", std::nullopt, "x", "Mouse"},
             Case{"input-tablet", peripheral(0x05), "Pen", std::nullopt}, // a drawing tablet is no "Tablet"
             Case{"audio-card", 0x240414, "Speaker", "Headphone"},        // unmapped icon: the class rule
             Case{std::nullopt, peripheral(0x10), "x", "Keyboard"},
             Case{std::nullopt, peripheral(0x20), "x", "Mouse"},
             Case{std::nullopt, peripheral(0x25), "x", "Trackpad"},
             Case{std::nullopt, peripheral(0x30), "x", std::nullopt},
             Case{std::nullopt, peripheral(0x30), "Travel KEYBOARD", "Keyboard"}, // then the name
             Case{std::nullopt, 0x000104, "Mouse and Keyboard", "Mouse"},
             Case{std::nullopt, 0x000104, "trackpad", "Trackpad"},
             Case{std::nullopt, 0x000104, "Desk", std::nullopt},
         }) {
        auto peer = classicPeer("10:00:00:00:00:03", c.name);
        peer.icon = c.icon;
        peer.deviceClass = c.cod.value_or(0x1F00); // uncategorised: only the icon speaks
        SCOPED_TRACE(c.icon.value_or("(no icon)") + " / " + c.name);
        const auto record = fetchOne(peer);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->category, c.expected);
        // The origin is set exactly when there is a category, so a record never names a source for
        // a missing value.
        EXPECT_EQ(record->categoryOrigin.has_value(), c.expected.has_value());
    }
}

TEST(ClassicAccessoryCategoryRules, ClassOfDeviceRuleAndTheHeadsetProtocolFlag) {
    // A peripheral that is no keyboard, mouse or trackpad stays without a
    // category even for a device speaking the headset's protocol.
    EXPECT_EQ(categoryForClassOfDevice((5u << 8) | (0x30u << 2), true), std::nullopt);
    // The flag matters where the class itself gives no answer: 0x000104 becomes "Headphone" with
    // it and nothing without it, while 0x240404 is "Headphone" even with the flag off.
    EXPECT_EQ(categoryForClassOfDevice(0x000104, true), "Headphone");
    EXPECT_EQ(categoryForClassOfDevice(0x000104, false), std::nullopt);
    EXPECT_EQ(categoryForClassOfDevice(0x240404, false), "Headphone");
    EXPECT_EQ(categoryForAppearance(0x03C3), "Game Controller");
    EXPECT_EQ(categoryForAppearance(0x0340), std::nullopt);
}

TEST_F(PeerRecords, BatteryIsReportedOnlyWhenConnectedWithALevel) {
    struct Case {
        std::optional<std::uint8_t> percentage;
        bool connected;
        double level;
        bool reporting;
    };
    // A disconnected peer keeps its last level of 0.8 but is not reporting it. Zero percent counts
    // as no reading, so a connected peer at 0 gives the same record values as one without a
    // percentage.
    for (const auto& c : {Case{80, true, 0.8, true}, Case{80, false, 0.8, false}, Case{0, true, 0.0, false},
                          Case{std::nullopt, true, 0.0, false}}) {
        auto peer = classicPeer("10:00:00:00:00:04");
        peer.batteryPercentage = c.percentage;
        peer.connected = c.connected;
        const auto record = fetchOne(peer);
        ASSERT_TRUE(record);
        // The level is present in the record even when the peer has no percentage; it is 0.0 then,
        // and isReportingBatteryPercent tells whether to believe it.
        EXPECT_DOUBLE_EQ(record->batteryLevelMain.value(), c.level);
        EXPECT_EQ(record->isReportingBatteryPercent, c.reporting);
        EXPECT_EQ(record->connectionState, c.connected ? 2 : 0);
    }
}

TEST_F(PeerRecords, ConnectedLEPeripheralsFollowClassicPeersWithAnUnfilledIdentity) {
    auto keyboard = lePeripheral("C0:00:00:00:00:01", "   ");
    keyboard.appearance = 0x03C1;
    auto plain = lePeripheral("C0:00:00:00:00:02", " Pad ");
    auto resting = lePeripheral("C0:00:00:00:00:03");
    // Paired but not connected: for an LE peripheral, pairing alone is not enough to be listed.
    resting.connected = false;
    resting.paired = true;
    // The classic peer is passed last, so finding it first in the result shows that the wrapper
    // orders the records itself.
    const auto records = fetch({keyboard, plain, resting, classicPeer("10:00:00:00:00:05")});
    ASSERT_EQ(records.size(), 3u) << "a disconnected LE peripheral is not listed";
    EXPECT_EQ(records[0].address, bytesOf(classicPeer("10:00:00:00:00:05"))) << "classic peers first";
    const auto& first = records[1];
    EXPECT_EQ(first.address, bytesOf(keyboard));
    EXPECT_EQ(first.name, std::nullopt) << "a blank name is none";
    EXPECT_EQ(first.category, "Keyboard");
    // The three unfilled values are the same number, -9, cut to the width of each field: 0xFFF7 in
    // 16 bits, 0xF7 in 8 bits, and plain -9 for the product, which is signed.
    EXPECT_EQ(first.vendorID, 0xFFF7);
    EXPECT_EQ(first.vendorIDSource, 0xF7);
    EXPECT_EQ(first.productID, -9);
    EXPECT_TRUE(first.isPaired);
    EXPECT_EQ(first.connectionState, 2);
    EXPECT_EQ(first.identifier,
              platform::bluetooth::le::peripheralIdentifier(*keyboard.address, keyboard.addressType).uuidString());
    EXPECT_EQ(records[2].name, "Pad");
    EXPECT_EQ(records[2].category, std::nullopt);
}

TEST_F(PeerRecords, PeersWithoutAnAddressOrPairingAreLeftOutAndEachAddressIsListedOnce) {
    auto lost = classicPeer("10:00:00:00:00:06");
    lost.address.reset();
    auto stranger = classicPeer("10:00:00:00:00:07");
    stranger.paired = false;
    auto twin = classicPeer("10:00:00:00:00:08");
    // The same address under a second adapter's path, as when two adapters both know one device.
    twin.path = "/org/bluez/hci1/dev_10_00_00_00_00_08";
    const auto records = fetch({lost, stranger, classicPeer("10:00:00:00:00:08"), twin});
    // Four peers go in: one has no address, one is not paired, and the last two share an address
    // and become a single record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].address, bytesOf(twin));
}

TEST_F(PeerRecords, PairingStateIsRecordedOncePerChange) {
    const auto peer = classicPeer("10:00:00:00:00:09");
    // The fetch matters for its side effect as well: it records the peer's pairing state in the
    // shared diagnostics under this identifier.
    const auto identifier = fetchOne(peer)->identifier;
    EXPECT_FALSE(diagnostics->recordPairingState(1, 0, true, identifier)) << "the fetch recorded this state";
    // One changed value, 0 to 2, is enough to count as a new state, and the call returns true. The
    // same state given again returns false, so a repeated fetch adds no further entry.
    EXPECT_TRUE(diagnostics->recordPairingState(1, 2, true, identifier));
    EXPECT_FALSE(diagnostics->recordPairingState(1, 2, true, identifier));
}
