// The Host Swap keys of the synced preferences: kept out of every suite,
// log line and dump, and usable at once after they are made.

#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"

#include "testing/LogLines.hpp"

#include <fstream>
#include <iterator>

using PreferencesTesting::SyncedPreferencesTest;

TEST_F(SyncedPreferencesTest, HostSwapKeysStayOutOfSuitesLogsAndDumps) {
    advance(5); // the first iCloud synchronisation settles
    prefs = makePreferences();
    WexTesting::LogLines log;
    HostSwapTestSupport::InMemoryHostSwapKeys peer;
    peer.ensureSharedMultiHostKey();

    const WexBase::Data iv(16, 1);
    const auto sealed = prefs->cipher({1, 2, 3}, iv); // makes the own key
    const auto ownKey = prefs->sharedMultiHostKey();
    ASSERT_TRUE(ownKey.has_value());
    prefs->addPairedKey("MAC-PEER", *peer.ownKey);
    prefs->addPairedKey("MAC-PEER", *peer.ownKey);
    ASSERT_EQ(prefs->pairedMultiHostKeys().size(), 1u);
    EXPECT_EQ(prefs->decipher(sealed, iv, [](const auto&) { return true; }).plaintext, (WexBase::Data{1, 2, 3}));
    EXPECT_EQ(prefs->decipher(peer.cipher({4}, iv), iv, [](const auto&) { return true; }).peerID, "MAC-PEER");
    EXPECT_THROW(prefs->addPairedKey("MAC-SELF", *ownKey), WexCore::HostSwapPairingRefused);

    std::ifstream file(group->path(), std::ios::binary);
    const std::string suite((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A new instance starts from the keychain's values.
    const auto reread = makePreferences();
    std::string dump;
    for (const auto& row : reread->rows()) {
        if (const auto form = row.storedForm()) dump += WexBase::ValueJSON::write(*form);
    }
    for (const auto& key : {*ownKey, *peer.ownKey}) {
        EXPECT_EQ(suite.find(key), std::string::npos);
        EXPECT_EQ(dump.find(key), std::string::npos);
        for (const auto& line : log.lines()) EXPECT_EQ(line.find(key), std::string::npos) << line;
    }
    EXPECT_NE(dump.find("<redacted>"), std::string::npos);

    prefs->unpairAllHostSwapPeers();
    EXPECT_TRUE(prefs->pairedMultiHostKeys().empty());
    EXPECT_EQ(prefs->sharedMultiHostKey(), ownKey);
}

TEST_F(SyncedPreferencesTest, PermanentlyDeletingADeviceForgetsItsHostSwapDestinations) {
    prefs = makePreferences();
    auto& store = *prefs->handoffDestinationStore();
    for (const char* id : {"dev-1", "dev-2"}) {
        WexFoundation::Device device{.source = WexFoundation::DeviceSource::local(), .kind = WexFoundation::DeviceKind::mac, .id = id};
        store.addOrUpdate({device, {WexCore::HostSwapHostWakeState::userWake, {}}});
    }
    WexFoundation::DeviceDescription device;
    device.id = "dev-1";
    prefs->permanentlyDelete(device);
    ASSERT_EQ(store.destinations().size(), 1u);
    EXPECT_EQ(store.destinations()[0].id(), "dev-2");
    // The store keeps the list in the preferences' group suite.
    EXPECT_EQ(WexCore::HostSwapDestinationStore(*group).destinations().size(), 1u);
}
