// Host Swap's switch in the helper, over real preference files in a
// temporary home and an in-memory service registry: the channel announces
// itself while isMultiHostEnabled is on and goes when it is switched off;
// an unreachable registry is said and tried again at the next switch-on;
// a paired computer learns the helper's host state, and its sleep.

#include "helper/HostSwap/HelperHostSwap.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

class HelperHostSwapTest : public PreferencesTesting::SyncedPreferencesTest {
protected:
    HelperHostSwapTest() {
        advance(5); // the first iCloud synchronisation settles
        prefs = makePreferences();
    }

    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    // "found <host id>" and "lost" of the channels' announcements.
    WexTesting::Inbox<std::string> announcements;
    WexBase::Cancellable browsing = registry->browse(WexUI::HostSwapPairingManager::kServiceType, {
        .found = [this](const platform::mdns::ResolvedService& service) {
            if (WexUI::isHostSwapChannelAnnouncement(service.txt)) announcements.push("found " + service.txt.at("i"));
        },
        .lost = [this](const std::string&) { announcements.push("lost"); },
    });

    bool announced(std::size_t count, const std::string& event) {
        const auto events = announcements.waitFor(count);
        return events.size() >= count && events[count - 1] == event;
    }
};

TEST_F(HelperHostSwapTest, TheChannelRunsWhileHostSwapIsSwitchedOn) {
    int connects = 0;
    WexTesting::Inbox<std::string> said;
    HelperHostSwap hostSwap({
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .connectRegistry =
            [&]() -> std::shared_ptr<platform::mdns::ServiceRegistry> {
            if (connects++ == 0)
                throw platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::daemonUnavailable, "no daemon");
            return registry;
        },
        .say = [&](std::string_view line) { said.push(std::string(line)); },
    });
    hostSwap.start();
    EXPECT_FALSE(hostSwap.channel()) << "off by default";

    prefs->isMultiHostEnabled().setWrappedValue(true);
    const auto lines = said.waitFor(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("avahi-daemon"), std::string::npos) << lines[0];
    EXPECT_FALSE(hostSwap.channel());

    prefs->isMultiHostEnabled().setWrappedValue(false);
    prefs->isMultiHostEnabled().setWrappedValue(true);
    EXPECT_TRUE(announced(1, "found HOST-A"));
    EXPECT_TRUE(hostSwap.channel());

    prefs->isMultiHostEnabled().setWrappedValue(false);
    EXPECT_TRUE(announced(2, "lost"));
    EXPECT_FALSE(hostSwap.channel());

    prefs->isMultiHostEnabled().setWrappedValue(true);
    EXPECT_TRUE(announced(3, "found HOST-A"));
    hostSwap.stop();
    EXPECT_TRUE(announced(4, "lost"));
    prefs->isMultiHostEnabled().setWrappedValue(false);
    prefs->isMultiHostEnabled().setWrappedValue(true);
    EXPECT_FALSE(hostSwap.channel()) << "stopped: the switch is no longer followed";
}

TEST_F(HelperHostSwapTest, APairedComputerLearnsTheHelpersHostStateAndItsSleep) {
    // The other computer, B: its own keys, channel, destinations and exchange.
    HostSwapTestSupport::InMemoryHostSwapKeys keysB;
    WexUI::FixedHostSwapHostState hostB("HOST-B");
    const auto suiteB = platform::defaults::Defaults::open("groupB", root() / "B");
    WexCore::HostSwapDestinationStore destinationsB(*suiteB);
    WexTesting::Inbox<std::string> learnedB;
    WexUI::HostSwapChannel channelB(keysB, hostB, {.registry = registry, .displayName = [] { return std::string("B"); }});
    WexUI::HostSwapHostStateExchange exchangeB(channelB, hostB, destinationsB, {
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-B"}; },
        .displayName = [] { return std::string("B"); },
        .destinationChanged = [&](const std::string& peer) { learnedB.push(peer); },
    });
    channelB.onPeerConnected = [&](const std::string& peer) { exchangeB.peerConnected(peer); };
    channelB.onMessage = [&](const std::string& peer, const WexUI::HostSwapChannelMessage& m) { exchangeB.received(peer, m); };
    keysB.addPairedKey("HOST-A", *prefs->ensureSharedMultiHostKey());
    prefs->addPairedKey("HOST-B", *keysB.ensureSharedMultiHostKey());

    std::function<void(bool)> sleep;
    HelperHostSwap hostSwap({
        .preferences = prefs,
        .hostState = std::make_shared<WexUI::FixedHostSwapHostState>("HOST-A"),
        .hostDevice = [] { return WexFoundation::Device{.kind = WexFoundation::DeviceKind::host, .id = "HOST-A"}; },
        .observeSleep = [&](std::function<void(bool)> told) {
            sleep = std::move(told);
            return WexBase::Cancellable([&sleep] { sleep = nullptr; });
        },
        .displayName = [] { return std::string("Desk"); },
        .connectRegistry = [this] { return registry; },
    });
    prefs->isMultiHostEnabled().setWrappedValue(true);
    hostSwap.start();
    channelB.activate();
    ASSERT_EQ(learnedB.waitFor(1), std::vector<std::string>{"HOST-A"});
    ASSERT_EQ(destinationsB.destinations().size(), 1u);
    EXPECT_EQ(destinationsB.destinations()[0].remoteHostDevice.name, "Desk");
    EXPECT_FALSE(destinationsB.destinations()[0].isSleeping());
    // The helper keeps B as a destination in the preferences' store.
    ASSERT_TRUE(eventually([&] { return !prefs->handoffDestinationStore()->destinations().empty(); }));
    ASSERT_EQ(prefs->handoffDestinationStore()->destinations().size(), 1u);
    EXPECT_EQ(prefs->handoffDestinationStore()->destinations()[0].id(), "HOST-B");

    ASSERT_TRUE(sleep);
    sleep(true);
    EXPECT_EQ(learnedB.waitFor(2).size(), 2u);
    EXPECT_TRUE(destinationsB.destinations()[0].isSleeping());
    hostSwap.stop();
    EXPECT_FALSE(sleep) << "the sleep observation ends with Host Swap";
    channelB.invalidate();
}

} // namespace
} // namespace WexloHelper
