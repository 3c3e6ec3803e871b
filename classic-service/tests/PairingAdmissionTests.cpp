// The server's admission of pairing sessions: one pairs at a time, the
// others wait first in, first out; a session that ends leaves the queue; the
// next one begins before the ended session's client hears the outcome.

#include "classic-service/tests/PairingFixtures.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ClassicPeerAgentTesting;

namespace {

class PairingAdmissionTest : public ::testing::Test, public PairingHarness {
protected:
    // The server's lines after its start, without their stamp, once the
    // disk log has written what it holds.
    static std::vector<std::string> admissionLines(WexTesting::LogLines& log) {
        WexFoundation::DiskLog::flush();
        const std::string marker = "[XPCServer] ";
        std::vector<std::string> lines;
        for (const auto& line : log.lines()) {
            const auto at = line.find(marker);
            if (at != std::string::npos && line.find("Bootstrap") == std::string::npos) {
                lines.push_back(line.substr(at + marker.size()));
            }
        }
        return lines;
    }
    // Lines of earlier tests still on their way are written before the record starts.
    static bool flushed() {
        WexFoundation::DiskLog::flush();
        return true;
    }
    const bool earlierLinesWritten = flushed();
};

TEST_F(PairingAdmissionTest, SessionsPairOneAtATimeFirstInFirstOut) {
    WexTesting::LogLines log;
    const auto first = activatedSession();
    const auto second = activatedSession();
    const auto third = activatedSession();
    pair(first, headset);
    pair(second, idle);
    pair(third, stranger);
    pair(first, headset);
    pair(third, stranger);
    EXPECT_EQ(journalLines(), std::vector<std::string>{"start aa:bb:cc:00:00:01"});

    // The third ends while it waits: it is never started.
    onMain([&] { third->invalidate(); });
    // The first pairs: the second begins before the first's client hears of it.
    pairingDelegate(headset)->devicePairingFinished(PairingStatus::success);
    EXPECT_EQ(journalLines(), (std::vector<std::string>{"start aa:bb:cc:00:00:01", "start aa:bb:cc:00:00:02",
                                                        "finished aa:bb:cc:00:00:01"}));
    pairingDelegate(idle)->devicePairingFinished(PairingStatus::success);
    // A session that never asked to pair still lets the queue move on.
    const auto fourth = makeSession();
    onMain([&] { fourth->invalidateWith([] {}); });
    EXPECT_EQ(journalLines().back(), "finished aa:bb:cc:00:00:02");
    EXPECT_EQ(onMain([&] { return server->pairingSessionCount(); }), 0u);

    const auto idleLine = "Pairing queue is idle; activePairingCount=0, queuedPairingCount=0";
    const std::string error = "\U0001F534 "; // the disk log's mark of an error line
    const auto &a = first->id(), &b = second->id(), &c = third->id(), &d = fourth->id();
    const std::vector<std::string> expected = {
        "Created pairing session " + a + "; activePairingCount=0, sessionCount=1",
        "Created pairing session " + b + "; activePairingCount=0, sessionCount=2",
        "Created pairing session " + c + "; activePairingCount=0, sessionCount=3",
        "Starting pairing session " + a + "; activePairingCount=1, queuedPairingCount=0",
        "Queued pairing session " + b + "; activePairingCount=1, queuedPairingCount=1",
        "Queued pairing session " + c + "; activePairingCount=1, queuedPairingCount=2",
        error + "Ignoring duplicate pairing request from session " + a,
        error + "Ignoring duplicate pairing request from session " + c,
        "Destroyed pairing session " + c + "; activePairingCount=1, queuedPairingCount=1, sessionCount=2",
        "Destroyed pairing session " + a + "; activePairingCount=0, queuedPairingCount=1, sessionCount=1",
        "Starting pairing session " + b + "; activePairingCount=1, queuedPairingCount=0",
        "Destroyed pairing session " + b + "; activePairingCount=0, queuedPairingCount=0, sessionCount=0",
        idleLine,
        "Created pairing session " + d + "; activePairingCount=0, sessionCount=1",
        "Destroyed pairing session " + d + "; activePairingCount=0, queuedPairingCount=0, sessionCount=0",
        idleLine,
    };
    EXPECT_EQ(admissionLines(log), expected);
}

TEST_F(PairingAdmissionTest, APairingRequestAfterInvalidationIsDroppedWithALine) {
    WexTesting::LogLines log;
    const auto session = activatedSession();
    onMain([&] { session->invalidate(); });
    pair(session, headset);
    EXPECT_TRUE(journalLines().empty());
    EXPECT_TRUE(log.contains("Session " + session->id() + " received a pairing request after invalidation"));
    WexFoundation::DiskLog::flush();
    EXPECT_FALSE(log.contains("Starting pairing session"));
}

// Over the bus: each request makes a session, which its client can use.
TEST_F(PairingAdmissionTest, ClientsGetSessionsOfTheirOwn) {
    auto events = std::make_shared<RecordingClient>();
    auto client = connectClient(events);
    for (const bool proximity : {true, false}) {
        SCOPED_TRACE(proximity);
        auto session = client->createPairingSession(proximity);
        EXPECT_TRUE(session->isValid());
        EXPECT_EQ(onMain([&] { return server->pairingSessionCount(); }), 1u);
        session->invalidateAndWait();
        EXPECT_FALSE(session->isValid());
        EXPECT_EQ(onMain([&] { return server->pairingSessionCount(); }), 0u);
    }
}

// Over the bus, a whole pairing: the client's delegate is asked about the
// compared value, its answer reaches the device, and it hears the outcome.
TEST_F(PairingAdmissionTest, OverTheBusTheClientDecidesAComparison) {
    auto client = connectClient(std::make_shared<RecordingClient>());
    auto session = client->createPairingSession(false);
    session->activate(delegate, false);
    session->pairDevice(ClassicPeerAgentTesting::addressOf(idle));
    const auto has = [&](const std::string& line) {
        return [line](const std::vector<std::string>& lines) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
    };
    (void)journal->waitUntil(has("start aa:bb:cc:00:00:02"));
    ASSERT_TRUE(pairingDelegate(idle));
    pairingDelegate(idle)->devicePairingUserConfirmationRequest(4271);
    (void)journal->waitUntil(has("confirm 4271"));
    session->confirmPairing(true);
    (void)journal->waitUntil(has("answer yes"));
    pairingDelegate(idle)->devicePairingFinished(PairingStatus::success);
    EXPECT_EQ(journal->waitUntil(has("finished aa:bb:cc:00:00:02")),
              (std::vector<std::string>{"start aa:bb:cc:00:00:02", "confirm 4271", "answer yes",
                                        "finished aa:bb:cc:00:00:02"}));
    EXPECT_FALSE(session->isValid());
}

} // namespace
