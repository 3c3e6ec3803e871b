// Host Swap's switch in the helper, over real preference files in a
// temporary home and an in-memory service registry: the channel announces
// itself while isMultiHostEnabled is on and goes when it is switched off;
// an unreachable registry is said and tried again at the next switch-on.

#include "helper/HostSwap/HelperHostSwap.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/tests/SyncedPreferencesFixture.hpp"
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

} // namespace
} // namespace WexloHelper
