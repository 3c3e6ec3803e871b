// The Host Swap keys of the synced preferences: kept out of every suite,
// log line and dump, and usable at once after they are made.

#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include "platform/keychain/Keychain.hpp"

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

// Opening reads the keys only when the keychain changed, yet a change that
// another process makes to the keychain (without the settings counter that
// would tell this process later) counts at once: a key it pairs opens the
// next message, a key it removes no longer does.
TEST_F(SyncedPreferencesTest, OpeningFollowsAnotherProcesssKeychainChangeAtOnce) {
    prefs = makePreferences();
    const WexBase::Data iv(16, 2);
    HostSwapTestSupport::InMemoryHostSwapKeys peer;
    peer.ensureSharedMultiHostKey();
    const auto sealed = peer.cipher({7}, iv);
    const auto opens = [&] {
        try {
            return prefs->decipher(sealed, iv, [](const auto&) { return true; }).peerID == "MAC-OTHER";
        } catch (const WexCore::HostSwapDecipherError&) {
            return false;
        }
    };
    EXPECT_FALSE(opens());

    // The other process: its own store over the same keychain folder.
    const auto other = platform::keychain::makeFileStore(root() / "Keychain");
    const platform::keychain::ItemQuery item{WexBase::BuildIdentity::identifier("Wexlo.HostSwap"),
                                             WexFoundation::SettingsKey::pairedMultiHostKeys.rawValue, std::nullopt};
    const auto storeTexts = [&](WexFoundation::Value::Array texts) {
        other->replace(item, WexBase::ValuePropertyList::write(WexFoundation::Value(std::move(texts)),
                                                                WexBase::PropertyListFormat::binary));
    };
    const auto bytes = *WexCore::hostSwapKeyBytes(*peer.ownKey);
    const WexCore::HostSwapPairedKey paired{"MAC-OTHER", WexCore::hostSwapKeyID(bytes), WexBase::Date{1}, *peer.ownKey};
    storeTexts({WexFoundation::Value(paired.storedText())});
    EXPECT_TRUE(opens());
    EXPECT_TRUE(opens()); // from the kept read
    storeTexts({});
    EXPECT_FALSE(opens());
    EXPECT_TRUE(prefs->pairedMultiHostKeys().empty());
}

// The kept keys answer exactly as the keychain holds them: each of many
// paired computers' messages opens as its own, and when another process
// replaces this computer's key or removes every item, the next open follows.
TEST_F(SyncedPreferencesTest, OpeningFollowsManyKeysAndAnotherProcesssReplaceAndRemoveAll) {
    prefs = makePreferences();
    const WexBase::Data iv(16, 3);
    const auto opened = [&](const WexBase::Data& sealed) -> std::optional<WexCore::HostSwapEncryptionProvider::Deciphered> {
        try {
            return prefs->decipher(sealed, iv, [](const auto&) { return true; });
        } catch (const WexCore::HostSwapDecipherError&) {
            return std::nullopt;
        }
    };
    advance(5); // the first iCloud synchronisation settles, so the shared key can be made
    ASSERT_TRUE(prefs->ensureSharedMultiHostKey());
    std::vector<WexBase::Data> fromPeers;
    for (int index = 0; index < 24; ++index) {
        HostSwapTestSupport::InMemoryHostSwapKeys peer;
        peer.ensureSharedMultiHostKey();
        prefs->addPairedKey("MAC-" + std::to_string(index), *peer.ownKey);
        fromPeers.push_back(peer.cipher({static_cast<std::uint8_t>(index)}, iv));
    }
    for (int index = 0; index < 24; ++index) {
        const auto message = opened(fromPeers[static_cast<std::size_t>(index)]);
        ASSERT_TRUE(message) << index;
        EXPECT_EQ(message->peerID, "MAC-" + std::to_string(index));
        EXPECT_EQ(message->plaintext, WexBase::Data{static_cast<std::uint8_t>(index)});
    }
    const auto fromOldOwnKey = prefs->cipher({42}, iv);
    ASSERT_TRUE(opened(fromOldOwnKey));
    EXPECT_FALSE(opened(fromOldOwnKey)->peerID);

    // The other process: its own store over the same keychain folder.
    const auto other = platform::keychain::makeFileStore(root() / "Keychain");
    const platform::keychain::ItemQuery ownItem{WexBase::BuildIdentity::identifier("Wexlo.HostSwap"),
                                                WexFoundation::SettingsKey::sharedMultiHostKey.rawValue, std::nullopt};
    HostSwapTestSupport::InMemoryHostSwapKeys replacement;
    replacement.ensureSharedMultiHostKey();
    other->replace(ownItem, WexBase::ValuePropertyList::write(WexFoundation::Value(*replacement.ownKey),
                                                               WexBase::PropertyListFormat::binary));
    EXPECT_FALSE(opened(fromOldOwnKey)) << "the replaced key still opens";
    const auto fromNewOwnKey = replacement.cipher({43}, iv);
    ASSERT_TRUE(opened(fromNewOwnKey));
    EXPECT_FALSE(opened(fromNewOwnKey)->peerID);
    EXPECT_TRUE(opened(fromPeers.back()));
    // Another change to the keychain leaves this computer's key as it is.
    HostSwapTestSupport::InMemoryHostSwapKeys late;
    late.ensureSharedMultiHostKey();
    prefs->addPairedKey("MAC-LATE", *late.ownKey);
    ASSERT_TRUE(opened(fromNewOwnKey));
    EXPECT_FALSE(opened(fromNewOwnKey)->peerID);
    EXPECT_FALSE(opened(fromOldOwnKey));
    const auto fromLate = opened(late.cipher({44}, iv));
    ASSERT_TRUE(fromLate);
    EXPECT_EQ(fromLate->peerID, "MAC-LATE");

    other->removeAll();
    EXPECT_FALSE(opened(fromNewOwnKey)) << "a removed own key still opens";
    for (const auto& sealed : fromPeers) EXPECT_FALSE(opened(sealed)) << "a removed paired key still opens";
    EXPECT_TRUE(prefs->pairedMultiHostKeys().empty());
    EXPECT_FALSE(prefs->sharedMultiHostKey());
}
