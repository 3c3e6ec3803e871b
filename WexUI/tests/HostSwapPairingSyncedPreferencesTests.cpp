// A pairing whose one side keeps its keys in the synced preferences (the
// key provider the settings application passes), in a temporary home.

#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexUI/TestSupport/ScriptedPairingPeer.hpp"

#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

namespace {

class HostSwapPairingOverSyncedPreferences : public PreferencesTesting::SyncedPreferencesTest {};

} // namespace

TEST_F(HostSwapPairingOverSyncedPreferences, PairedKeysLandInTheSyncedPreferences) {
    advance(5); // the first iCloud synchronisation settles
    prefs = makePreferences();
    auto registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    HostSwapTestSupport::InMemoryHostSwapKeys otherKeys;
    WexUI::FixedHostSwapHostState hostA("HOST-A"), hostB("HOST-B");
    const auto accept = [](const std::string&) { return std::optional(WexUI::HostSwapPairingLocalResponse::accept); };
    const auto options = [&](const char* name) {
        return WexUI::HostSwapPairingManager::Options{.registry = registry, .displayName = [name] { return std::string(name); }};
    };
    auto a = std::make_unique<WexUI::ScriptedPairingPeer>(*prefs, hostA, options("A"), accept);
    auto b = std::make_unique<WexUI::ScriptedPairingPeer>(otherKeys, hostB, options("B"), accept);
    a->manager().activate();
    b->manager().activate();
    const auto found = [](const auto& events) { return WexUI::ScriptedPairingPeer::contains(events, "found"); };
    const auto paired = [](const auto& events) { return WexUI::ScriptedPairingPeer::contains(events, "paired"); };
    ASSERT_TRUE(found(a->waitUntil(found)));
    ASSERT_TRUE(found(b->waitUntil(found)));
    ASSERT_TRUE(a->invite(*a->foundPeer()));
    EXPECT_TRUE(paired(a->waitUntil(paired)));
    EXPECT_TRUE(paired(b->waitUntil(paired)));
    a.reset();
    b.reset();

    const auto keys = prefs->pairedMultiHostKeys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].peerID, "HOST-B");
    EXPECT_EQ(keys[0].key, otherKeys.ownKey);
    ASSERT_EQ(otherKeys.paired.size(), 1u);
    EXPECT_EQ(otherKeys.paired[0].key, prefs->sharedMultiHostKey());
}
