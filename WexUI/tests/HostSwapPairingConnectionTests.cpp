// What reaches a running pairing manager over TCP from a computer that does
// not follow the exchange: each refused input closes the connection, the
// user is never asked, nothing is stored and the manager keeps serving.

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"
#include "WexUI/HostSwap/HostSwapPairingMessage.hpp"

#include "WexUI/TestSupport/FixedHostSwapHostState.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/mdns/InMemoryServiceRegistry.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace WexUI;
using platform::mdns::ServiceEndpoint;
using platform::mdns::StreamSocket;
using Type = HostSwapPairingMessage::Type;
using WexBase::Data;

namespace {

// Joins the wire frames in list order into one buffer, so a whole case goes out in a single write
// and the manager has to split the messages itself.
Data frames(std::initializer_list<HostSwapPairingMessage> messages) {
    Data bytes;
    for (const auto& message : messages) {
        const auto frame = message.frame();
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    return bytes;
}

// A well-formed invitation that the cases vary. Its commitment is 32 filler bytes, not computed
// from a key and nonce, so a reveal sent after it cannot match.
HostSwapPairingMessage invite(std::int64_t msgID = 1) {
    return {.type = Type::invite, .msgID = msgID, .invitationID = "INV-1",
            .peer = WexCore::HostSwapPairingPeer{1, "HOST-A", "Desk", "Mac14,2", std::nullopt}, .commitment = Data(32, 9)};
}

class HostSwapPairingConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager = std::make_unique<HostSwapPairingManager>(
            keys, host, HostSwapPairingManager::Options{.registry = registry, .clock = platform::dispatch::Clock(clock), .displayName = [] { return "Studio"; }});
        // Both callbacks write into one inbox, so an empty inbox later shows that no user was
        // asked and no delivery failure was reported.
        manager->onInvitationReceived = [this](const std::string& id, const auto&, auto) { events.push("asked " + id); };
        manager->onMessageDeliveryFailure = [this](const auto&, const auto&, const auto&) { events.push("failed"); };
        manager->activate();
        // The manager's port is not known beforehand, so the fixture browses for the service as
        // another computer would and keeps the first endpoint. The browse is declared after the
        // inbox its callback fills and is therefore destroyed before it.
        WexTesting::Inbox<ServiceEndpoint> found;
        auto browse = registry->browse(HostSwapPairingManager::kServiceType,
                                       {.found = [&](const platform::mdns::ResolvedService& s) { found.push(s.endpoints.at(0)); }});
        const auto endpoints = found.waitFor(1);
        ASSERT_EQ(endpoints.size(), 1u);
        endpoint = endpoints[0];
    }
    // The manager's callbacks push into events, which is declared after the manager and would be
    // destroyed first. Ending the manager here keeps the inbox alive for as long as callbacks can
    // come.
    void TearDown() override { manager.reset(); }

    // Whether the manager closes the connection after these bytes (it
    // answers only with frames of its own, then the end of the stream).
    bool closesAfter(const Data& bytes, std::chrono::seconds advance = std::chrono::seconds(0)) {
        auto socket = std::make_shared<StreamSocket>(StreamSocket::connect(endpoint, {}));
        socket->writeAll(bytes);
        // The drain runs on its own thread so that the wait can be bounded. A read that throws
        // also makes the future ready, so a connection reset counts as closed just like an orderly
        // end.
        auto ended = std::async(std::launch::async, [socket] {
            std::uint8_t buffer[4096];
            while (socket->read(buffer, sizeof buffer) > 0) {
            }
        });
        // The advance must wait until the manager has armed its timer. A timer set after the clock
        // moved would count from the later time and not fire.
        if (advance.count() > 0) {
            clock.waitForPendingTimers(1);
            clock.advance(advance);
        }
        // The result is taken before our own shutdown, which would otherwise look like the manager
        // closing. The shutdown is still needed when the wait runs out: the future's destructor
        // blocks until the reading thread ends.
        const bool closed = ended.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        socket->shutdown();
        return closed;
    }

    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::mdns::InMemoryServiceRegistry> registry = std::make_shared<platform::mdns::InMemoryServiceRegistry>();
    HostSwapTestSupport::InMemoryHostSwapKeys keys;
    FixedHostSwapHostState host{"HOST-B"};
    std::unique_ptr<HostSwapPairingManager> manager;
    WexTesting::Inbox<std::string> events;
    ServiceEndpoint endpoint;
};

} // namespace

TEST_F(HostSwapPairingConnectionTest, RefusedInputClosesTheConnectionWithoutAskingTheUser) {
    // The four length bytes give 0x00010001, or 65537, one more than 64 KiB. Only one body byte
    // follows, so the manager has to refuse on the length alone instead of waiting for the rest.
    const Data oversized{0x00, 0x01, 0x00, 0x01, 'x'};
    // Here the length is right, 4 for the four bytes of "junk", so the frame is complete and the
    // refusal comes from its contents.
    const Data garbage{0x00, 0x00, 0x00, 0x04, 'j', 'u', 'n', 'k'};
    auto rejectOther = invite();
    // The last two invitation cases differ in one number: ids 1 and 1 test the replay check, ids 1
    // and 2 pass it and test the limit of one invitation for a connection.
    const std::pair<const char*, Data> cases[] = {
        {"a frame over 64 KiB", oversized},
        {"not a property list", garbage},
        {"acceptance without an invitation", frames({{.type = Type::accepted, .msgID = 1, .invitationID = "INV-1"}})},
        {"reveal before the invitation", frames({{.type = Type::reveal, .msgID = 1, .invitationID = "INV-1", .publicKey = Data(32, 1), .nonce = Data(16, 1)}})},
        {"rejection naming another invitation", frames({invite(), {.type = Type::rejected, .msgID = 2, .invitationID = "OTHER"}})},
        {"replayed message id", frames({invite(1), invite(1)})},
        {"a second invitation on one connection", frames({invite(1), invite(2)})},
        {"an acknowledgement of no message", frames({{.type = Type::ack, .msgID = 1, .acknowledgedID = 7}})},
        {"a record outside the exchange", frames({invite(), {.type = Type::record, .msgID = 2, .invitationID = "INV-1", .sealed = Data(64, 1)}})},
        {"a reveal that does not match the commitment",
         frames({invite(), {.type = Type::reveal, .msgID = 2, .invitationID = "INV-1", .publicKey = Data(32, 1), .nonce = Data(16, 1)}})},
    };
    // The cases share one manager and open a new connection each, so every case after the first
    // also shows that the manager survived the one before.
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(closesAfter(bytes));
    }
    EXPECT_TRUE(events.waitFor(1, std::chrono::milliseconds(200)).empty()) << "nobody was asked";
    EXPECT_TRUE(keys.paired.empty());
}

// A name over the peer-text bound is the invitation's fault, not the
// connection's: the manager refuses it as the protocol refuses, then ends
// the exchange once its refusal is acknowledged.
TEST_F(HostSwapPairingConnectionTest, AnInvitationWithAnOverlongNameIsRefusedNotCutOff) {
    auto overlong = invite();
    // 10240 bytes is far below the 64 KiB frame limit, so the frame itself is accepted and only
    // the name can be refused.
    overlong.peer->name = std::string(10 * 1024, 'n');
    auto socket = std::make_shared<StreamSocket>(StreamSocket::connect(endpoint, {}));
    socket->writeAll(frames({overlong}));
    auto answers = std::async(std::launch::async, [socket] {
        HostSwapPairingFrameReader reader;
        std::vector<HostSwapPairingMessage> read;
        std::uint8_t buffer[4096];
        // One read may bring part of a frame or several, so the reader collects bytes and the
        // inner loop takes out each complete message. An early end of the stream leaves fewer than
        // two, which the size check reports.
        while (read.size() < 2) {
            const auto count = socket->read(buffer, sizeof buffer);
            if (count == 0) break;
            reader.append(buffer, count);
            while (auto message = reader.next()) read.push_back(*message);
        }
        return read;
    });
    ASSERT_EQ(answers.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto read = answers.get();
    ASSERT_EQ(read.size(), 2u);
    // Two separate answers are expected: the acknowledgement says that the invitation arrived, the
    // rejection says what became of it.
    EXPECT_EQ(read[0].type, Type::ack);
    EXPECT_EQ(read[1].type, Type::rejected);
    EXPECT_EQ(read[1].invitationID, "INV-1");
    EXPECT_FALSE(read[1].superseded);
    // Its refusal acknowledged, the exchange is over.
    socket->writeAll(frames({{.type = Type::ack, .msgID = 2, .acknowledgedID = read[1].msgID}}));
    // The stream must end before this test shuts its socket down, so the end seen here is the
    // manager's doing.
    auto ended = std::async(std::launch::async, [socket] {
        std::uint8_t buffer[256];
        while (socket->read(buffer, sizeof buffer) > 0) {
        }
    });
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    socket->shutdown();
    EXPECT_TRUE(events.waitFor(1, std::chrono::milliseconds(200)).empty()) << "nobody was asked";
}

TEST_F(HostSwapPairingConnectionTest, ASlowSenderIsCutOffByTheHandshakeTimeOut) {
    const auto frame = invite().frame();
    // Six bytes are the four of the length and two of the body: nothing is wrong with them yet, so
    // only the time-out can close the connection. The ten seconds pass on the manual clock.
    EXPECT_TRUE(closesAfter(Data(frame.begin(), frame.begin() + 6), std::chrono::seconds(10)));
    EXPECT_TRUE(events.waitFor(1, std::chrono::milliseconds(200)).empty());
}
