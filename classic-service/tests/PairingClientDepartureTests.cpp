// A pairing client that leaves the bus: the sessions it made are invalidated
// at once, as its own invalidate would, so they leave the server, a queued
// request of theirs never begins, and a comparison waiting for the departed
// client is refused without waiting out its bound.

#include "classic-service/tests/PairingFixtures.hpp"

#include "testing/DBusMock.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ClassicPeerAgentTesting;

namespace {

class PairingClientDepartureTest : public ::testing::Test, public PairingHarness {
protected:
    static std::function<bool(const std::vector<std::string>&)> has(const std::string& line) {
        return [line](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
    }
    std::size_t sessionCount() {
        return onMain([&] { return server->pairingSessionCount(); });
    }
    // A client whose session pairs `peer` now.
    std::shared_ptr<WexClassic::BluetoothPairingSession> pairingNow(WexClassic::ClassicPeerAgentClient& client,
                                                                   const platform::bluetooth::BluezDevice& peer) {
        auto session = client.createPairingSession(false);
        session->activate(delegate, false);
        session->pairDevice(ClassicPeerAgentTesting::addressOf(peer));
        (void)journal->waitUntil(has("start " + WCBluetoothAddress(bytesOf(peer)).stringRepresentation()));
        return session;
    }
};

TEST_F(PairingClientDepartureTest, SessionsOfADepartedClientLeaveAndItsQueuedRequestNeverBegins) {
    auto stays = connectClient(std::make_shared<RecordingClient>());
    const auto active = pairingNow(*stays, idle);

    auto leaves = connectClient(std::make_shared<RecordingClient>());
    auto queued = leaves->createPairingSession(false);
    queued->activate(delegate, false);
    queued->pairDevice(ClassicPeerAgentTesting::addressOf(stranger));
    auto untouched = leaves->createPairingSession(false);
    // Answered after the pairing request, which came first on that connection.
    ASSERT_TRUE(untouched->isValid());
    ASSERT_EQ(sessionCount(), 3u);

    leaves->client().invalidate();
    EXPECT_TRUE(WexTesting::waitUntil([&] { return sessionCount() == 1; }));

    // The active pairing ends: nothing waits behind it any more.
    pairingDelegate(idle)->devicePairingFinished(PairingStatus::success);
    EXPECT_EQ(journal->waitUntil(has("finished aa:bb:cc:00:00:02")),
              (std::vector<std::string>{"start aa:bb:cc:00:00:02", "finished aa:bb:cc:00:00:02"}));
    settle();
    EXPECT_FALSE(journalHas("start aa:bb:cc:00:00:03"));
    EXPECT_EQ(sessionCount(), 0u);
    EXPECT_FALSE(active->isValid());
}

TEST_F(PairingClientDepartureTest, AComparisonOfADepartedClientIsRefusedAtOnce) {
    auto client = connectClient(std::make_shared<RecordingClient>());
    const auto session = pairingNow(*client, idle);
    pairingDelegate(idle)->devicePairingUserConfirmationRequest(4271);
    (void)journal->waitUntil(has("confirm 4271"));

    client->client().invalidate();
    // The clock stands still: the refusal cannot be the 30 s bound's.
    EXPECT_EQ(journal->waitUntil(has("stop aa:bb:cc:00:00:02")),
              (std::vector<std::string>{"start aa:bb:cc:00:00:02", "confirm 4271", "answer no",
                                        "stop aa:bb:cc:00:00:02"}));
    // The pairing was under way, so the teardown is the quarantine's. It
    // reads the clock after it stops the pairing: let it, before time moves.
    settle();
    advance(std::chrono::seconds(29));
    EXPECT_EQ(sessionCount(), 1u);
    advance(std::chrono::seconds(1));
    EXPECT_EQ(sessionCount(), 0u);
}

} // namespace
