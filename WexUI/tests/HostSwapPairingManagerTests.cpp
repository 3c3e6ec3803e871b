// Two pairing managers in one process over loopback (127.0.0.1 and ::1),
// an in-memory registry and a manual clock: both users accept one code,
// refusals on either side, crossed invitations, a lost peer, the answer
// time-out, invalidation mid-exchange and the transport's failures.

#include "WexUI/TestSupport/ScriptedPairingPeer.hpp"

#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

using namespace WexUI;
using Response = HostSwapPairingLocalResponse;
using Events = std::vector<std::string>;

namespace {

std::function<bool(const Events&)> has(const std::string& prefix) {
    return [prefix](const Events& events) { return ScriptedPairingPeer::contains(events, prefix); };
}

ScriptedPairingPeer::User answering(std::optional<Response> response) {
    return [response](const std::string&) { return response; };
}

struct Side {
    explicit Side(std::string id) : host(std::move(id)) {}
    HostSwapTestSupport::InMemoryHostSwapKeys keys;
    FixedHostSwapHostState host;
    std::unique_ptr<ScriptedPairingPeer> peer;
};

class HostSwapPairingManagerTest : public ::testing::Test {
protected:
    // Host ids: A's is the smaller, so A's invitation stands when two cross.
    void start(ScriptedPairingPeer::User userA, ScriptedPairingPeer::User userB,
               const std::string& serviceType = HostSwapPairingManager::kServiceType, bool onlyA = false) {
        for (auto* side : {&a, &b}) {
            if (onlyA && side == &b) continue;
            HostSwapPairingManager::Options options{.registry = registry, .clock = platform::dispatch::Clock(clock),
                                                    .serviceType = serviceType,
                                                    .displayName = [name = side->host.currentHostDeviceID()] { return "Computer " + name; }};
            side->peer = std::make_unique<ScriptedPairingPeer>(side->keys, side->host, options, side == &a ? userA : userB);
            side->peer->manager().activate();
        }
    }
    // Both managers running and each one's candidate is the other.
    void startAndFind(ScriptedPairingPeer::User userA, ScriptedPairingPeer::User userB) {
        start(std::move(userA), std::move(userB));
        ASSERT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("found HOST-B")), "found HOST-B"));
        ASSERT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("found HOST-A")), "found HOST-A"));
    }
    void TearDown() override {
        // The managers end before the clock and the keys they use.
        a.peer.reset();
        b.peer.reset();
    }

    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    Side a{"HOST-A"}, b{"HOST-B"};
};

std::string codeIn(const Events& events) {
    for (const auto& event : events)
        if (event.starts_with("code ")) return event.substr(5);
    return {};
}

} // namespace

TEST_F(HostSwapPairingManagerTest, DiscoveryReportsTheOtherComputerWithCleanRecordsButNeverItself) {
    startAndFind(answering(std::nullopt), answering(std::nullopt));
    const auto peer = a.peer->foundPeer();
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->name, "Computer HOST-B");
    EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "found HOST-A"));
}

TEST_F(HostSwapPairingManagerTest, BothAcceptOneCodeAndEachStoresTheOthersKeyOnlyAfterTheSecondAccept) {
    startAndFind(answering(std::nullopt), answering(Response::accept));
    ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));

    const auto aEvents = a.peer->waitUntil(has("asked"));
    ASSERT_TRUE(ScriptedPairingPeer::contains(aEvents, "asked")) << "the confirmation round";
    const auto bEvents = b.peer->events();
    ASSERT_FALSE(codeIn(aEvents).empty());
    EXPECT_EQ(codeIn(aEvents), codeIn(bEvents)) << "one code on both computers";
    EXPECT_EQ(codeIn(aEvents).size(), 6u);
    EXPECT_TRUE(a.keys.paired.empty());
    EXPECT_TRUE(b.keys.paired.empty()) << "nothing is stored before the second Accept";
    EXPECT_FALSE(ScriptedPairingPeer::contains(bEvents, "paired"));

    ASSERT_TRUE(a.peer->answer(Response::accept));
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("paired")), "paired"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("paired")), "paired"));
    ASSERT_EQ(a.keys.paired.size(), 1u);
    ASSERT_EQ(b.keys.paired.size(), 1u);
    EXPECT_EQ(a.keys.paired[0].peerID, "HOST-B");
    EXPECT_EQ(b.keys.paired[0].peerID, "HOST-A");
    EXPECT_EQ(a.keys.paired[0].key, b.keys.ownKey) << "A holds B's own key";
    EXPECT_EQ(b.keys.paired[0].key, a.keys.ownKey);
}

TEST_F(HostSwapPairingManagerTest, ARefusalOnEitherSideIsTheOthersRejectionAndStoresNothing) {
    struct Case {
        const char* name;
        std::optional<Response> userA, userB;
        bool aHearsIt; // else B hears the rejection
    };
    const Case cases[] = {
        {"B denies", Response::accept, Response::reject, true},
        {"B dismisses", Response::accept, Response::dismiss, true},
        {"A denies the confirmation", Response::reject, Response::accept, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        a.peer.reset();
        b.peer.reset();
        startAndFind(answering(c.userA), answering(c.userB));
        ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
        auto& refused = c.aHearsIt ? a : b;
        EXPECT_TRUE(ScriptedPairingPeer::contains(refused.peer->waitUntil(has("rejected")), "rejected"));
        EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "paired"));
        EXPECT_FALSE(ScriptedPairingPeer::contains(b.peer->events(), "paired"));
        EXPECT_TRUE(a.keys.paired.empty());
        EXPECT_TRUE(b.keys.paired.empty());
    }
}

TEST_F(HostSwapPairingManagerTest, CrossedInvitationsPairOnceThroughTheSmallerHostsInvitation) {
    startAndFind(answering(Response::accept), answering(Response::accept));
    ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
    ASSERT_TRUE(b.peer->invite(*b.peer->foundPeer()));
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("paired")), "paired"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("paired")), "paired"));
    EXPECT_EQ(a.keys.paired.size(), 1u);
    EXPECT_EQ(b.keys.paired.size(), 1u);
    EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "rejected"));
    EXPECT_FALSE(ScriptedPairingPeer::contains(b.peer->events(), "rejected"));
}

TEST_F(HostSwapPairingManagerTest, ThePeerLostMidPairingEndsTheExchangeWithAFailure) {
    startAndFind(answering(std::nullopt), answering(std::nullopt));
    ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
    ASSERT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("asked")), "asked"));
    b.peer->manager().invalidate("test");
    const auto events = a.peer->waitUntil([](const Events& e) {
        return ScriptedPairingPeer::contains(e, "lost HOST-B") && ScriptedPairingPeer::contains(e, "failed");
    });
    EXPECT_TRUE(ScriptedPairingPeer::contains(events, "lost HOST-B"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(events, "failed"));
    EXPECT_FALSE(ScriptedPairingPeer::contains(b.peer->events(), "failed")) << "no callback after invalidate()";
    EXPECT_TRUE(a.keys.paired.empty());
}

TEST_F(HostSwapPairingManagerTest, AnUnansweredPromptEndsBothSidesAfter120Seconds) {
    startAndFind(answering(std::nullopt), answering(std::nullopt));
    ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
    ASSERT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("asked")), "asked"));
    ASSERT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("code")), "code"));
    clock.advance(std::chrono::seconds(119));
    EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "failed"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("failed")), "failed"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("failed")), "failed"));
    EXPECT_FALSE(b.peer->answer(Response::accept)) << "the stale prompt sends nothing";
}

TEST_F(HostSwapPairingManagerTest, ATransportFailureStopsPublishingAndActivateStartsAfresh) {
    startAndFind(answering(std::nullopt), answering(std::nullopt));
    registry->failBrowsesForTesting(HostSwapPairingManager::kServiceType,
                                    platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::daemonUnavailable, "gone"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("transport")), "transport localNetworkUnavailable"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("transport")), "transport localNetworkUnavailable"));

    WexTesting::Inbox<std::string> announced;
    auto browse = registry->browse(HostSwapPairingManager::kServiceType,
                                   {.found = [&](const platform::mdns::ResolvedService& s) { announced.push(s.txt.at("i")); }});
    EXPECT_TRUE(announced.waitFor(1, std::chrono::milliseconds(300)).empty()) << "both stopped publishing";
    a.peer->manager().activate();
    EXPECT_EQ(announced.waitFor(1), (std::vector<std::string>{"HOST-A"}));
}

TEST_F(HostSwapPairingManagerTest, RegistryAndConfigurationFailuresAreReportedByKind) {
    registry->failNextCallForTesting(
        platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::daemonUnavailable, "no daemon"));
    start(answering(std::nullopt), answering(std::nullopt), HostSwapPairingManager::kServiceType, true);
    const auto first = a.peer->waitUntil(has("transport"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(first, "transport localNetworkUnavailable"));
    a.peer.reset();
    b.peer.reset();
    start(answering(std::nullopt), answering(std::nullopt), "");
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("transport")), "transport invalidConfiguration(serviceType)"));
    EXPECT_THROW((void)a.peer->manager().sendInvitation({1, "HOST-B", "B", "M", std::nullopt}), WexBase::Error);
}
