// Two pairing managers in one process over loopback (127.0.0.1 and ::1),
// an in-memory registry and a manual clock: both users accept one code,
// refusals on either side, crossed invitations, a lost peer, the answer
// time-out, invalidation mid-exchange and the transport's failures.

#include "WexUI/TestSupport/ScriptedPairingPeer.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapPairingMessage.hpp"
#include "WexUI/HostSwap/HostSwapPairingPeerRecord.hpp"
#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/HostSwap/HostSwapPairingHandshake.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"
#include "WexUI/tests/fixtures/LoopbackConnection.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

using namespace WexUI;
using WexUITestFixtures::connectFrom;
using Response = HostSwapPairingLocalResponse;
using Events = std::vector<std::string>;

namespace {

// Makes a condition for waitUntil. The prefix is captured by copy because the condition outlives
// the argument it was made from.
std::function<bool(const Events&)> has(const std::string& prefix) {
    return [prefix](const Events& events) { return ScriptedPairingPeer::contains(events, prefix); };
}

// A user who gives the same answer to every prompt. With nullopt the prompt stays open, and the
// test can inspect both sides before it answers through the peer.
ScriptedPairingPeer::User answering(std::optional<Response> response) {
    return [response](const std::string&) { return response; };
}

// The keys and the host are declared before the peer that uses them and stay when the peer is
// reset. A test that restarts its managers for several cases therefore keeps the keys stored by
// earlier ones.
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
            // With onlyA, b.peer stays null, so such a test must not touch B's peer.
            if (onlyA && side == &b) continue;
            HostSwapPairingManager::Options options{.registry = registry, .clock = platform::dispatch::Clock(clock),
                                                    .serviceType = serviceType,
                                                    .displayName = [name = side->host.currentHostDeviceID()] { return "Computer " + name; }};
            // The peer is built around the manager first and activated afterwards, so its event
            // log is in place before discovery begins.
            side->peer = std::make_unique<ScriptedPairingPeer>(side->keys, side->host, options, side == &a ? userA : userB);
            side->peer->manager().activate();
        }
    }
    // Both managers running and each one's candidate is the other.
    void startAndFind(ScriptedPairingPeer::User userA, ScriptedPairingPeer::User userB) {
        start(std::move(userA), std::move(userB));
        // Both discoveries are awaited because the tests dereference foundPeer() straight away to
        // send an invitation.
        ASSERT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("found HOST-B")), "found HOST-B"));
        ASSERT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("found HOST-A")), "found HOST-A"));
    }
    void TearDown() override {
        // The managers end before the clock and the keys they use.
        a.peer.reset();
        b.peer.reset();
    }

    // The port a computer's manager listens on, as the registry announces it.
    std::uint16_t portOf(const std::string& hostID) {
        // Every running manager is announced under the same service type, so the wanted one is
        // picked by the host id in its text record. Records that do not parse are skipped, and 0
        // comes back when no match arrives in time.
        WexTesting::Inbox<std::uint16_t> ports;
        auto browse = registry->browse(HostSwapPairingManager::kServiceType, {.found = [&](const platform::mdns::ResolvedService& s) {
                                           const auto peer = hostSwapPairingPeerFromTxt(s.txt);
                                           if (peer && peer->id == hostID) ports.push(s.endpoints.at(0).port);
                                       }});
        const auto found = ports.waitFor(1);
        return found.empty() ? 0 : found.front();
    }

    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    Side a{"HOST-A"}, b{"HOST-B"};
};

// A computer that speaks the wire form by hand: it sends what it is told
// and never acknowledges anything.
class RawInviter {
public:
    // The claimed id goes into the invitation as given and is tied neither to the keys nor to the
    // address of the socket, so a test can have it name another computer.
    RawInviter(std::shared_ptr<platform::mdns::StreamSocket> socket, std::string claimedID)
        : socket_(std::move(socket)), claimedID_(std::move(claimedID)) {}

    // Sends an invitation; with `reveal`, also runs the handshake to its
    // end, so that the other computer's user is asked.
    void invite(bool reveal) {
        using Type = HostSwapPairingMessage::Type;
        // The commitment goes out before the other side has shown its key and nonce. It binds the
        // inviter to values it reveals later, so they cannot be chosen to suit the response.
        send({.type = Type::invite, .invitationID = invitationID,
              .peer = WexCore::HostSwapPairingPeer{1, claimedID_, "Stranger", "Mac14,2", std::nullopt},
              .commitment = handshake_.commitment()});
        // Stopping here leaves the other manager with an invitation whose handshake is unfinished,
        // so its user has not been asked.
        if (!reveal) return;
        const auto response = next(Type::response);
        ASSERT_TRUE(response);
        // The response must be fed in before the reveal is sent, since both shares belong to the
        // same handshake. Without a response the assertion ends the call and no reveal goes out.
        handshake_.receiveResponse({response->publicKey, response->nonce});
        const auto share = handshake_.reveal();
        send({.type = Type::reveal, .invitationID = invitationID, .publicKey = share.publicKey, .nonce = share.nonce});
    }
    // The next message of the type (others are skipped); none once the
    // connection ends or ten seconds pass.
    std::optional<HostSwapPairingMessage> next(HostSwapPairingMessage::Type type) {
        // A read that fails counts as no message, like the end of the stream, so callers have one
        // result to check.
        try {
            std::uint8_t buffer[4096];
            for (;;) {
                // Frames left over from an earlier read are used before the socket is read again;
                // otherwise the wait could block on a message that has already arrived. Messages
                // of other types are dropped, so a test must ask for types in the order they come.
                while (auto message = reader_.next())
                    if (message->type == type) return message;
                const auto count = socket_->read(buffer, sizeof buffer);
                if (count == 0) return std::nullopt;
                reader_.append(buffer, count);
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    void drop() { socket_->shutdown(); }

    const std::string invitationID = "RAW-INVITATION";

private:
    void send(HostSwapPairingMessage message) {
        // Numbers the messages from 1, so the invitation is 1 and the reveal 2. Callers leave
        // msgID unset, and no id is repeated on the connection.
        message.msgID = nextID_++;
        socket_->writeAll(message.frame());
    }

    std::shared_ptr<platform::mdns::StreamSocket> socket_;
    std::string claimedID_;
    HostSwapTestSupport::InMemoryHostSwapKeys keys_;
    // The handshake is built from keys_, which must therefore be declared before it.
    WexCore::HostSwapPairingHandshake handshake_{WexCore::HostSwapPairingHandshake::Role::inviter, keys_};
    HostSwapPairingFrameReader reader_;
    std::int64_t nextID_ = 1;
};

// Returns the text after "code " in the first such event: "code 123456" gives "123456". Without
// one the result is empty, so a comparison of two results also needs a check that they are not.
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
    // A browses the same service type it publishes, so its own announcement is there to be found
    // and has to be filtered out by the manager.
    EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "found HOST-A"));
}

TEST_F(HostSwapPairingManagerTest, BothAcceptOneCodeAndEachStoresTheOthersKeyOnlyAfterTheSecondAccept) {
    // B accepts at once while A's prompt stays open, which stops the exchange between the two
    // accepts so that the test can look at both key stores.
    startAndFind(answering(std::nullopt), answering(Response::accept));
    ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));

    // A is asked only once B's acceptance has arrived, so this event also shows that the first
    // accept is done.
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
    // Equal counts and ids would not reveal a mix-up of keys, so each stored key is compared with
    // the other side's own.
    EXPECT_EQ(a.keys.paired[0].key, b.keys.ownKey) << "A holds B's own key";
    EXPECT_EQ(b.keys.paired[0].key, a.keys.ownKey);
}

TEST_F(HostSwapPairingManagerTest, ARefusalOnEitherSideIsTheOthersRejectionAndStoresNothing) {
    // The two answers are what each user says when asked. B is asked first, so A's answer matters
    // only if B accepts.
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
        // Each case starts with new managers, but the key stores are those of the previous case,
        // so a key stored wrongly in one case would also show up in the next.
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
    // One key each shows that the invitation that gave way did not lead to a second pairing.
    EXPECT_EQ(a.keys.paired.size(), 1u);
    EXPECT_EQ(b.keys.paired.size(), 1u);
    // The losing invitation is settled between the managers and must not reach its sender's user
    // as a refusal.
    EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "rejected"));
    EXPECT_FALSE(ScriptedPairingPeer::contains(b.peer->events(), "rejected"));
}

TEST_F(HostSwapPairingManagerTest, ThePeerLostMidPairingEndsTheExchangeWithAFailure) {
    startAndFind(answering(std::nullopt), answering(std::nullopt));
    ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
    ASSERT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("asked")), "asked"));
    b.peer->manager().invalidate("test");
    // The loss of the service and the failure of the exchange come by different ways and may
    // arrive in either order, so the condition waits until both are there.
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
    // Both sides must have reached the code before the clock moves. An exchange that got there
    // after the advance would count its time-out from the later time.
    ASSERT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("code")), "code"));
    // The time-out is approached in two steps, 119 seconds and then 1, so a shorter limit shows up
    // as a failure too early and a longer one as none at all.
    clock.advance(std::chrono::seconds(119));
    EXPECT_FALSE(ScriptedPairingPeer::contains(a.peer->events(), "failed"));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("failed")), "failed"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("failed")), "failed"));
    // The time-out has closed the exchange, so an answer given to the prompt afterwards finds
    // nothing to answer.
    EXPECT_FALSE(b.peer->answer(Response::accept)) << "the stale prompt sends nothing";
}

TEST_F(HostSwapPairingManagerTest, ATransportFailureStopsPublishingAndActivateStartsAfresh) {
    startAndFind(answering(std::nullopt), answering(std::nullopt));
    // Fails the browses already running for this type, and both managers have one, so a single
    // call puts both into the failure.
    registry->failBrowses(HostSwapPairingManager::kServiceType,
                                    platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::daemonUnavailable, "gone"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("transport")), "transport localNetworkUnavailable"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("transport")), "transport localNetworkUnavailable"));

    WexTesting::Inbox<std::string> announced;
    // A fresh browse reports what is still published. It stays open, so the same inbox then
    // catches A's announcement after the restart.
    auto browse = registry->browse(HostSwapPairingManager::kServiceType,
                                   {.found = [&](const platform::mdns::ResolvedService& s) { announced.push(s.txt.at("i")); }});
    EXPECT_TRUE(announced.waitFor(1, std::chrono::milliseconds(300)).empty()) << "both stopped publishing";
    a.peer->manager().activate();
    // B was not activated again, so HOST-A alone must appear.
    EXPECT_EQ(announced.waitFor(1), (std::vector<std::string>{"HOST-A"}));
}

TEST_F(HostSwapPairingManagerTest, RegistryAndConfigurationFailuresAreReportedByKind) {
    // The failure is armed before the start and meets the next registry call. Starting A alone
    // makes sure that the call is A's.
    registry->failNextCall(
        platform::mdns::ServiceRegistryError(platform::mdns::ServiceRegistryError::Kind::daemonUnavailable, "no daemon"));
    start(answering(std::nullopt), answering(std::nullopt), HostSwapPairingManager::kServiceType, true);
    const auto first = a.peer->waitUntil(has("transport"));
    EXPECT_TRUE(ScriptedPairingPeer::contains(first, "transport localNetworkUnavailable"));
    a.peer.reset();
    b.peer.reset();
    start(answering(std::nullopt), answering(std::nullopt), "");
    EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("transport")), "transport invalidConfiguration(serviceType)"));
    // The failed manager refuses an invitation at once with an exception instead of reporting it
    // later. The peer is written out by hand because nothing was discovered.
    EXPECT_THROW((void)a.peer->manager().sendInvitation({1, "HOST-B", "B", "M", std::nullopt}), WexBase::Error);
}

// A host that invites, is refused and never acknowledges the refusal (or
// drops off as it arrives) leaves nothing behind: a real invitation after it
// is presented and pairs, and this computer may invite again.
TEST_F(HostSwapPairingManagerTest, ARefusedHostThatFallsSilentHoldsNoLaterInvitationOff) {
    for (const bool drops : {false, true}) {
        SCOPED_TRACE(drops ? "drops off" : "stays silent");
        a.peer.reset();
        b.peer.reset();
        // B's user refuses the first prompt and accepts the next.
        startAndFind(answering(Response::accept), [asked = std::make_shared<int>(0)](const std::string&) {
            // The counter gives 0 at the first prompt, hence the refusal, and 1 at the next, hence
            // the acceptance. It is held by a shared pointer because the function is copied and
            // all copies must count together.
            return std::optional<Response>((*asked)++ == 0 ? Response::reject : Response::accept);
        });
        RawInviter silent(connectFrom("127.0.0.1", portOf("HOST-B")), "HOST-S");
        silent.invite(true);
        // Waiting for the rejection fixes the order: B's one refusal has been spent on the
        // stranger, so A's invitation meets the accepting answer. The response and
        // acknowledgements before it are skipped.
        ASSERT_TRUE(silent.next(HostSwapPairingMessage::Type::rejected)) << "B's user refused";
        if (drops) silent.drop();

        ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
        EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("paired")), "paired"));
        EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("paired")), "paired"));
        // B's key store lasts through both rounds, so one key means that HOST-S left none and that
        // pairing with A again did not add a second entry.
        EXPECT_EQ(b.keys.paired.size(), 1u);
    }
}

// Connections held open and silent (from another address, from twenty, or
// from A's own), or a stranger naming A's id with an invitation of its own,
// keep neither A's invitation out: a silent connection gives way to a newer one.
TEST_F(HostSwapPairingManagerTest, StrangersConnectionsAndClaimedIdsDoNotHoldARealPeerOff) {
    struct Case {
        const char* name;
        std::vector<std::string> sources; // one silent connection each
        bool claimsID;
    };
    // Lists each address the given number of times, one entry for each connection: twenty
    // addresses with 4 make 80.
    const auto repeated = [](std::vector<std::string> addresses, int times) {
        std::vector<std::string> sources;
        for (const auto& address : addresses)
            for (int i = 0; i < times; ++i) sources.push_back(address);
        return sources;
    };
    std::vector<std::string> twenty;
    for (int address = 2; address < 22; ++address) twenty.push_back("127.0.0." + std::to_string(address));
    const std::vector<Case> cases{
        {"idle connections from another address", repeated({"127.0.0.2"}, 12), false},
        {"4 idle connections from each of 20 addresses", repeated(twenty, 4), false},
        {"8 idle connections from A's own address", repeated({"127.0.0.1"}, 8), false},
        {"a stranger names A's id", {"127.0.0.2"}, true},
        {"a stranger on A's own address names A's id", {"127.0.0.1"}, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        a.peer.reset();
        b.peer.reset();
        startAndFind(answering(Response::accept), answering(Response::accept));
        // Looked up anew in every case, because the managers were restarted and may listen on
        // another port.
        const auto port = portOf("HOST-B");
        std::vector<std::unique_ptr<RawInviter>> strangers;
        // The sockets stay open until the end of the case because the vector owns them. Unless a
        // case sets claimsID, the strangers send nothing at all and the id given here is not used.
        for (const auto& source : test.sources) strangers.push_back(std::make_unique<RawInviter>(connectFrom(source.c_str(), port), "HOST-A"));
        if (test.claimsID) {
            strangers.front()->invite(false);
            // The response proves that B has taken up the stranger's invitation under A's id
            // before A's own is sent, so the two really do compete.
            ASSERT_TRUE(strangers.front()->next(HostSwapPairingMessage::Type::response)) << "B holds the stranger's invitation";
        }
        // Idle connections were accepted before A's, which arrives after them.

        ASSERT_TRUE(a.peer->invite(*a.peer->foundPeer()));
        EXPECT_TRUE(ScriptedPairingPeer::contains(a.peer->waitUntil(has("paired")), "paired"));
        EXPECT_TRUE(ScriptedPairingPeer::contains(b.peer->waitUntil(has("paired")), "paired"));
        // The loop below would pass on an empty list, so a stored key is required first.
        EXPECT_FALSE(b.keys.paired.empty());
        for (const auto& key : b.keys.paired) EXPECT_EQ(key.peerID, "HOST-A") << "no key for the stranger";
    }
}
