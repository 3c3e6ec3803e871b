/*
 * Drives the classic manager wrapper over an in-memory peer stack: a test changes a peer and reads
 * which calls the delegate got, or asks by address and compares the answer with the requests the
 * backend recorded. Delegate calls pass through the fixture's queue, so delivered() has to drain
 * it before they are read. Attribute changes are told only for observed peers; observing starts
 * when a peer connects or when a fetch finds it connected. fetchDeviceWithAddress() answers only
 * for peers that were fetched before.
 */
#include "classic-service/tests/PeerFixtures.hpp"

#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"

#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"

#include <gtest/gtest.h>

using namespace ClassicPeerAgent;
using namespace ClassicPeerAgentTesting;
using platform::bluetooth::BluezDevice;
using platform::bluetooth::classic::MemoryClassicPeerBackend;

namespace {

class ClassicManagerWrapper : public ::testing::Test {
protected:
    // Runs what the wrapper queued for the delegate so far.
    std::vector<std::string> delivered() {
        queue.sync([] {});
        return delegate->names();
    }

    std::shared_ptr<MemoryClassicPeerBackend> backend = std::make_shared<MemoryClassicPeerBackend>();
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics = std::make_shared<ClassicPairingStateDiagnostics>();
    platform::dispatch::DispatchQueue queue{"WrapperTests"};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Its initializer uses the backend, diagnostics, queue and delegate, so it has to stay
    // declared after them.
    std::shared_ptr<WexloCBClassicManagerWrapper> wrapper =
        WexloCBClassicManagerWrapper::initWithDelegate(delegate, queue, {.backend = backend, .diagnostics = diagnostics});
    // Paired but not connected. Tests adjust this copy before giving it to the backend; later
    // backend->change calls alter the backend's peer and not this one.
    BluezDevice headset = classicPeer("20:00:00:00:00:01");
};

} // namespace

TEST_F(ClassicManagerWrapper, ConnectionAndPairingChangesReachTheDelegateOnItsQueue) {
    backend->add(headset);
    backend->change(headset.path, [](BluezDevice& d) { d.connected = true; });
    backend->change(headset.path, [](BluezDevice& d) { d.batteryPercentage = 50; });
    backend->change(headset.path, [](BluezDevice& d) { d.connected = false; });
    backend->change(headset.path, [](BluezDevice& d) { d.paired = false; });
    backend->change(headset.path, [](BluezDevice& d) { d.paired = true; });
    backend->removePeer(headset.path);
    // Seven changes give eight calls, because disconnecting an observed peer tells both the
    // disconnection and a changed attribute.
    EXPECT_EQ(delivered(), (std::vector<std::string>{"paired", "connected", "changed", "disconnected", "changed",
                                                     "unpaired", "paired", "unpaired"}))
        << "observation starts with the connection: the connection itself is no attribute change";
    const auto calls = delegate->calls.values();
    // The battery's 50 percent arrives as the fraction 0.5.
    EXPECT_DOUBLE_EQ(calls[2].device.batteryLevelMain.value(), 0.5);
    EXPECT_EQ(calls[3].device.connectionState, 0);
}

TEST_F(ClassicManagerWrapper, OnlyObservedPeersReportAttributeChangesAndLEPeripheralsNone) {
    auto keyboard = lePeripheral("C0:00:00:00:00:01");
    // Unlike add, which told the delegate of a pairing in the test above, reload puts the peers in
    // place without a call.
    backend->reload({headset, keyboard});
    backend->change(headset.path, [](BluezDevice& d) { d.alias = "Renamed"; });
    backend->change(keyboard.path, [](BluezDevice& d) { d.connected = false; });
    EXPECT_TRUE(delivered().empty());

    backend->change(headset.path, [](BluezDevice& d) { d.connected = true; });
    backend->change(headset.path, [](BluezDevice& d) { d.trusted = true; });
    backend->change(headset.path, [](BluezDevice& d) { d.alias = "Desk"; });
    EXPECT_EQ(delivered(), (std::vector<std::string>{"connected", "changed"})) << "Trusted is not observed";
    EXPECT_EQ(delegate->calls.values().back().device.name, "Desk");
}

TEST_F(ClassicManagerWrapper, AFetchStartsObservingConnectedPeers) {
    // Connected before the wrapper sees it, so no connection change occurs and only the fetch can
    // start the observing.
    headset.connected = true;
    backend->reload({headset});
    ASSERT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
    backend->change(headset.path, [](BluezDevice& d) { d.batteryPercentage = 20; });
    EXPECT_EQ(delivered(), (std::vector<std::string>{"changed"}));
}

TEST_F(ClassicManagerWrapper, PerAddressRequestsReachTheBackendForPairedPeers) {
    backend->reload({headset});
    const auto address = bytesOf(headset);
    EXPECT_TRUE(wrapper->connectDeviceWithAddress(address));
    EXPECT_TRUE(wrapper->closeConnectionForDeviceWithAddress(address));
    EXPECT_EQ(wrapper->fetchNameForDeviceWithAddress(address), "Buds");
    // Looking up the name sends no request, so just the two connection calls appear.
    EXPECT_EQ(backend->requests(), (std::vector<std::string>{"Connect " + headset.path, "Disconnect " + headset.path}));

    auto stranger = classicPeer("20:00:00:00:00:02");
    stranger.paired = false;
    backend->add(stranger);
    EXPECT_FALSE(wrapper->connectDeviceWithAddress(bytesOf(stranger))) << "only paired peers are looked up";
    EXPECT_EQ(wrapper->fetchNameForDeviceWithAddress(bytesOf(stranger)), std::nullopt);
}

TEST_F(ClassicManagerWrapper, AddressesOfAnyOtherLengthGetTheNeutralAnswer) {
    // The peer is connected and fetched, so a refusal below can come only from the length of the
    // address.
    headset.connected = true;
    backend->reload({headset});
    ASSERT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
    auto longer = bytesOf(headset);
    longer.push_back(0);
    // The first five bytes of the real address, so matching by prefix would wrongly find the
    // headset.
    const WexBase::Data shorter(longer.begin(), longer.begin() + 5);
    for (const auto& address : {longer, shorter, WexBase::Data{}}) {
        EXPECT_FALSE(wrapper->connectDeviceWithAddress(address));
        EXPECT_FALSE(wrapper->closeConnectionForDeviceWithAddress(address));
        EXPECT_FALSE(wrapper->setName("Desk", address));
        EXPECT_FALSE(wrapper->changeListeningMode(2, address));
        EXPECT_EQ(wrapper->listeningModeForDeviceWithAddress(address), 0);
        EXPECT_EQ(wrapper->fetchNameForDeviceWithAddress(address), std::nullopt);
        EXPECT_EQ(wrapper->fetchDeviceWithAddress(address), std::nullopt);
    }
    EXPECT_TRUE(backend->requests().empty());
    // The full six bytes do find the peer, which shows that the refusals above were not for want
    // of one.
    EXPECT_TRUE(wrapper->fetchDeviceWithAddress(bytesOf(headset)));
}

TEST_F(ClassicManagerWrapper, RenamingTakesConnectedPeersAndSoundNamesOnly) {
    backend->reload({headset});
    const auto address = bytesOf(headset);
    EXPECT_FALSE(wrapper->setName("Desk", address)) << "a disconnected peer is not renamed";
    EXPECT_TRUE(backend->requests().empty());

    backend->change(headset.path, [](BluezDevice& d) { d.connected = true; });
    // White space at both ends is removed before the alias is sent.
    EXPECT_TRUE(wrapper->setName("  Desk Buds \n", address));
    EXPECT_EQ(wrapper->fetchNameForDeviceWithAddress(address), "Desk Buds");
    // One byte over the longest name taken; 248 bytes pass below.
    EXPECT_FALSE(wrapper->setName(std::string(249, 'a'), address));
    // C3 opens a two-byte UTF-8 sequence, but 28 cannot continue one, so the name is not valid
    // text.
    EXPECT_FALSE(wrapper->setName("Bad \xC3\x28 name", address));
    EXPECT_TRUE(wrapper->setName(std::string(248, 'a'), address));
    EXPECT_TRUE(wrapper->setName("", address)) << "an empty alias gives the device's own name back";
    EXPECT_EQ(wrapper->fetchNameForDeviceWithAddress(address), "Buds");
    // Three of the five names tried while connected reach the backend. The last request ends in a
    // space because its alias is empty.
    EXPECT_EQ(backend->requests(), (std::vector<std::string>{"SetAlias " + headset.path + " Desk Buds",
                                                             "SetAlias " + headset.path + " " + std::string(248, 'a'),
                                                             "SetAlias " + headset.path + " "}));
}

TEST_F(ClassicManagerWrapper, HeadsetControlsBlueZCannotReachAnswerNeutrally) {
    headset.connected = true;
    // With the peer connected and fetched, the zeros below are not the answer for an unknown
    // device.
    backend->reload({headset});
    ASSERT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
    const auto address = bytesOf(headset);
    EXPECT_FALSE(wrapper->changeListeningMode(2, address));
    EXPECT_EQ(wrapper->listeningModeForDeviceWithAddress(address), 0);
    EXPECT_EQ(wrapper->smartRoutingModeForDeviceWithAddress(address), 0);
    EXPECT_EQ(wrapper->setSmartRoutingMode(0, address), 0);
    EXPECT_EQ(wrapper->setSmartRoutingMode(1, address), 0) << "nothing was written";
}

TEST_F(ClassicManagerWrapper, CachedLookupsKnowOnlyFetchedPeersAsTheyAreNow) {
    backend->reload({headset});
    EXPECT_EQ(wrapper->fetchDeviceWithAddress(bytesOf(headset)), std::nullopt) << "not fetched yet";
    ASSERT_EQ(wrapper->fetchClassicPeersData().size(), 1u);
    // Renamed after the fetch: the lookup must show the new name, so the record is made from the
    // peer's present state and not from that of the fetch.
    backend->change(headset.path, [](BluezDevice& d) { d.alias = "Desk"; });
    const auto record = wrapper->fetchDeviceWithAddress(bytesOf(headset));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->name, "Desk");
    // The headset copy still has the old alias, so identifiers are compared and not whole records.
    EXPECT_EQ(wrapper->deviceDataForDevice(IOBluetoothDevice(backend, headset))->identifier, record->identifier)
        << "a device's record is its peer's";
    // Having been fetched once is not enough; a removed peer is no longer found.
    backend->removePeer(headset.path);
    EXPECT_EQ(wrapper->fetchDeviceWithAddress(bytesOf(headset)), std::nullopt);
}
