// Pairing sessions on a manual main-queue clock with a scripted pairing
// backend: the teardown drains and their bounds, the failures the client
// hears, the device's PIN and passkey requests, and what reaches the log.

#include "classic-service/tests/PairingFixtures.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

using namespace ClassicPeerAgentTesting;
using namespace std::chrono_literals;
using ClassicPeerAgent::BTPairingSession;

namespace {

// Tests that loop over cases keep one journal, clock and backend for all their rows. They
// therefore compare counts taken before and after a row, and put back what the row before may have
// changed.
class BTPairingSessionTest : public ::testing::Test, public PairingHarness {
protected:
    // A session of its own pairing `peer`, its pairing started.
    Session pairing(const platform::bluetooth::BluezDevice& peer) {
        auto session = activatedSession();
        pair(session, peer);
        // An EXPECT, because gtest's fatal assertions need a function that returns void. A pairing
        // that did not begin is recorded here, and the test goes on with the session.
        EXPECT_TRUE(pairingDelegate(peer)) << "the pairing began";
        return session;
    }
    void invalidateWith(const Session& session, const std::string& note) {
        // The note enters the journal when the session calls the completion, so its place among
        // the other lines shows when the invalidation was answered. The completion may run long
        // after this call, at the end of a drain, and so holds its own copy of the note.
        onMain([&] { session->invalidateWith([journal = journal, note] { journal->push(note); }); });
        settle();
    }
    std::size_t countOf(const std::string& line) {
        const auto lines = journalLines();
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    // Counts by the device's object path, so requests for other peers do not mix in.
    std::size_t disconnectsOf(const platform::bluetooth::BluezDevice& peer) const {
        const auto requests = backend->requests();
        return static_cast<std::size_t>(std::count(requests.begin(), requests.end(), "Disconnect " + peer.path));
    }
};

// The drains: the device is asked to leave at once and on every pass; the
// outcome comes when the device has left (no sooner than the minimum) or at
// the maximum.
TEST_F(BTPairingSessionTest, TeardownDrainsEndWhenTheDeviceLeavesOrAtTheirBound) {
    struct Case {
        const char* name;
        bool startFails;   // else the client cancels the running pairing
        bool deviceLeaves; // on the first disconnect request
        // Measured from the failed start or from the invalidation. A failed start may end at once
        // when the device leaves, while a cancelled pairing waits 30000 ms even then, and 40000 ms
        // if the device stays.
        std::chrono::milliseconds outcomeAfter;
    };
    const Case cases[] = {
        {"failed start, device stays", true, false, 5000ms},
        {"failed start, device leaves", true, true, 0ms},
        {"cancelled, device leaves", false, true, 30000ms},
        {"cancelled, device stays", false, false, 40000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row before may have left the headset disconnected, and a device that is already gone
        // would end the drain early.
        backend->change(headset.path, [](auto& peer) { peer.connected = true; });
        backend->setActing(c.deviceLeaves);
        pairingBackend->setStartFailure(c.startFails ? std::optional(PairingStartCode::inProgress) : std::nullopt);
        const std::string outcome =
            c.startFails ? "failed Pairing failed to start with error code 12." : std::string("invalidated ") + c.name;
        // The outcome text of the two failed starts is the same, so an absolute count would mix
        // the second row with the first.
        const auto outcomesBefore = countOf(outcome);
        const auto stopsBefore = countOf("stop aa:bb:cc:00:00:01");
        const auto before = disconnectsOf(headset);
        auto session = activatedSession();
        pair(session, headset);
        if (!c.startFails) invalidateWith(session, outcome);
        if (c.outcomeAfter > 0ms) {
            // Goes to one interval before the bound and then takes the last step, so an outcome
            // that comes too early fails the first check and one that comes too late fails the
            // second. Rows with 0 ms skip this: their outcome must be there without the clock
            // moving.
            advance(c.outcomeAfter - BTPairingSession::drainInterval);
            EXPECT_EQ(countOf(outcome), outcomesBefore) << "before the bound";
            EXPECT_TRUE(onMain([&] { return session->isInvalidating(); }));
            advance(BTPairingSession::drainInterval);
        }
        EXPECT_EQ(countOf(outcome), outcomesBefore + 1);
        EXPECT_EQ(countOf("stop aa:bb:cc:00:00:01"), stopsBefore + 1);
        // A device that stays for 5000 ms is asked 2 + 5000 / 250 = 22 times, and one that stays
        // for 40000 ms 162 times. One that leaves on the first request is not asked again, even
        // where the session goes on waiting for its minimum.
        const auto asked = disconnectsOf(headset) - before;
        // One request at the start, then one per pass while it stays.
        EXPECT_EQ(asked, c.deviceLeaves ? 1u : 2u + static_cast<std::size_t>(c.outcomeAfter / 250ms));
        EXPECT_FALSE(onMain([&] { return session->isValid() || session->isInvalidating(); }));
    }
}

TEST_F(BTPairingSessionTest, TwoInvalidationsInOneDrainAreAnsweredAfterItInOrder) {
    const auto session = pairing(headset);
    invalidateWith(session, "first");
    advance(1000ms);
    invalidateWith(session, "second");
    // 1000 + 28750 = 29750 ms after the first invalidation, one step short of 30000. The bound
    // runs from the first one; if the second restarted it, the next 250 ms would not bring the
    // answer.
    advance(28750ms);
    EXPECT_FALSE(journalHas("first"));
    advance(250ms);
    const auto lines = journalLines();
    const auto first = std::find(lines.begin(), lines.end(), "first");
    // Fatal, since stepping on from the end of the list below would be undefined. The check after
    // it allows for "first" being the last line and then compares an empty text, which fails in
    // the ordinary way.
    ASSERT_NE(first, lines.end());
    EXPECT_EQ(std::next(first) == lines.end() ? "" : *std::next(first), "second");
    // Once finished, a further invalidation is answered at once.
    invalidateWith(session, "third");
    EXPECT_EQ(journalLines().back(), "third");
}

TEST_F(BTPairingSessionTest, ASessionWithoutAPairingEndsAtOnce) {
    const auto session = activatedSession();
    // The clock is not advanced here: with no pairing there is no device to wait for, and the
    // completion runs without a drain.
    invalidateWith(session, "done");
    EXPECT_EQ(journalLines(), std::vector<std::string>{"done"});
    EXPECT_EQ(disconnectsOf(headset), 0u);
}

TEST_F(BTPairingSessionTest, ASuccessfulPairingEndsWithoutADrainAndReportsTheDeviceAsItIsNow) {
    // Connected on purpose: with no link to drop, the absence of a Disconnect request below would
    // prove nothing.
    backend->change(idle.path, [](auto& peer) { peer.connected = true; });
    const auto session = pairing(idle);
    // Changed after the pairing began, so the new name can reach the client only if the device is
    // read again when the pairing finishes.
    backend->change(idle.path, [](auto& peer) { peer.alias = "Renamed"; });
    pairingDelegate(idle)->devicePairingFinished(PairingStatus::success);
    settle();
    const auto finished = delegate->finished.values();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished.front().name, "Renamed");
    EXPECT_EQ(disconnectsOf(idle), 0u);
    EXPECT_FALSE(journalHas("stop aa:bb:cc:00:00:02"));
    EXPECT_EQ(pairingDelegate(idle), nullptr) << "the pairing no longer reaches the session";
}

// What the client hears when a step fails: a failed search leaves the
// session valid, every other failure ends it.
TEST_F(BTPairingSessionTest, FailuresReachTheClientUnderTheClassicDomain) {
    // Neither peer is added to the backend here. The inquiry announces just the second one, so the
    // first fails for want of a record and the second gets one step further, to the lookup of the
    // device itself.
    const auto unknown = classicPeer("AA:BB:CC:00:00:09");
    const auto heardOnly = classicPeer("AA:BB:CC:00:00:0A", "Heard"); // found by the search, unknown to the stack
    const auto pairWith = [&](const platform::bluetooth::BluezDevice& peer) {
        // The returned function keeps a reference to the peer, not a copy, so it must be given one
        // that outlives the loop over the cases.
        return [&](const Session& session) { pair(session, peer); };
    };
    struct Case {
        const char* name;
        bool search;
        std::function<void(const Session&)> drive;
        std::string message;
        bool staysValid;
    };
    const Case cases[] = {
        {"search failed", true, [&](const Session&) { pairingBackend->inquiry->complete(InquiryStatus::failed, false); },
         "Inquiry failed with error code 13.", true},
        {"no record", false, pairWith(unknown), "Couldn't find the specified device.", false},
        {"no device", true,
         [&](const Session& session) {
             pairingBackend->inquiry->found(heardOnly);
             settle();
             pair(session, heardOnly);
         },
         "Failed to instantiate device.", false},
        {"no pairing object", false,
         [&](const Session& session) {
             pairingBackend->refuse(stranger.path);
             pair(session, stranger);
         },
         "Failed to instantiate pair.", false},
        {"start refused", false,
         [&](const Session& session) {
             // This failure stays set in the backend after the row is done, so the order of the
             // rows matters: the next one clears it before it pairs.
             pairingBackend->setStartFailure(PairingStartCode::inProgress);
             pair(session, idle);
         },
         "Pairing failed to start with error code 12.", false},
        {"pairing failed", false,
         [&](const Session& session) {
             // Clears the failure set by the row before. The pairing has to start here, because
             // its delegate is needed to deliver the authentication failure.
             pairingBackend->setStartFailure(std::nullopt);
             pair(session, idle);
             pairingDelegate(idle)->devicePairingFinished(PairingStatus::authenticationFailed);
         },
         "Pairing failed with error code 5.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Not activatedSession(), because the row decides whether the session searches.
        const auto session = makeSession();
        onMain([&] { session->activateWith(delegate, c.search); });
        c.drive(session);
        settle();
        // The delegate serves every row, so the last failure is this row's. The code is 0
        // throughout, and the number of the underlying error appears in the reason text alone.
        const auto failures = delegate->failures.values();
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(failures.back().domain(), WexClassic::subsystemName());
        EXPECT_EQ(failures.back().code(), 0);
        EXPECT_EQ(failures.back().failureReason(), c.message);
        EXPECT_EQ(onMain([&] { return session->isValid(); }), c.staysValid);
        onMain([&] { session->invalidate(); });
    }
    // One failure for each row: none was reported twice, and the closing invalidations added none.
    EXPECT_EQ(delegate->failures.values().size(), std::size(cases));
}

// Numeric comparison is the user's to decide: the client is asked, and only
// its yes accepts.
TEST_F(BTPairingSessionTest, AComparisonIsAcceptedOnlyByTheClient) {
    struct Case {
        const char* name;
        std::function<void(const Session&)> afterQuestion;
        std::chrono::milliseconds answerAfter;
        const char* answer;
    };
    // Silence and cancelling both count as a no. The difference is the time: a cancel answers at
    // once, while an open question is refused after 30000 ms.
    const Case cases[] = {
        {"accepted", [&](const Session& s) { onMain([&] { s->confirmPairing(true); }); }, 0ms, "answer yes"},
        {"refused", [&](const Session& s) { onMain([&] { s->confirmPairing(false); }); }, 0ms, "answer no"},
        {"unanswered", [](const Session&) {}, 30000ms, "answer no"},
        {"cancelled while asked", [&](const Session& s) { onMain([&] { s->invalidate(); }); }, 0ms, "answer no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answersBefore = countOf("answer yes") + countOf("answer no");
        const auto expectedBefore = countOf(c.answer);
        const auto session = pairing(idle);
        pairingDelegate(idle)->devicePairingUserConfirmationRequest(4271);
        settle();
        // The question is the last line, so nothing has been answered before the client was asked.
        EXPECT_EQ(journalLines().back(), "confirm 4271");
        c.afterQuestion(session);
        settle();
        if (c.answerAfter > 0ms) {
            advance(c.answerAfter - BTPairingSession::drainInterval);
            EXPECT_EQ(countOf("answer yes") + countOf("answer no"), answersBefore) << "before the bound";
            advance(BTPairingSession::drainInterval);
        }
        EXPECT_EQ(countOf(c.answer), expectedBefore + 1);
        // The total is checked as well as the expected answer, so a yes followed by a no, or the
        // other way round, would fail.
        EXPECT_EQ(countOf("answer yes") + countOf("answer no"), answersBefore + 1);
        // A late answer changes nothing.
        onMain([&] { session->confirmPairing(true); });
        EXPECT_EQ(countOf("answer yes") + countOf("answer no"), answersBefore + 1);
        onMain([&] { session->invalidate(); });
        // 40000 ms is the longest a cancelled pairing drains, so this row's teardown is over
        // before the next row pairs the same device.
        advance(40000ms);
    }
}

// Without a client to ask, or during the teardown, a comparison is refused at
// once and nobody is asked.
TEST_F(BTPairingSessionTest, AComparisonWithNobodyToAskIsRefused) {
    // Never activated, so it has no delegate to put the question to, yet it can start a pairing.
    const auto withoutClient = makeSession();
    pair(withoutClient, idle);
    pairingDelegate(idle)->devicePairingUserConfirmationRequest(4271);
    EXPECT_EQ(journalLines().back(), "answer no");
    onMain([&] { withoutClient->invalidate(); });
    advance(30000ms);

    const auto tearingDown = pairing(headset);
    invalidateWith(tearingDown, "invalidated");
    // The pairing's delegate is still attached during the drain, so the device's question does
    // arrive; the session answers it itself.
    pairingDelegate(headset)->devicePairingUserConfirmationRequest(4271);
    EXPECT_EQ(journalLines().back(), "answer no");
    // Checked at the end, so it covers both halves of the test.
    EXPECT_FALSE(journalHas("confirm 4271"));
}

// The search reports every device it hears, each time; asking to pair stops
// it before the pairing begins.
TEST_F(BTPairingSessionTest, TheSearchReportsDevicesUntilAPairingIsAsked) {
    const auto session = makeSession();
    onMain([&] { session->activateWith(delegate, true); });
    auto& inquiry = *pairingBackend->inquiry;
    inquiry.found(idle);
    inquiry.found(idle);
    EXPECT_EQ(journalLines(), (std::vector<std::string>{"found aa:bb:cc:00:00:02", "found aa:bb:cc:00:00:02"}));
    EXPECT_EQ(inquiry.count("start"), 1u);
    EXPECT_EQ(inquiry.count("stop"), 0u);
    pair(session, idle);
    EXPECT_EQ(inquiry.count("stop"), 1u);
    EXPECT_EQ(journalLines().back(), "start aa:bb:cc:00:00:02");
    // Another device than the one reported before, so a late report would show up as a new line
    // and not hide among the earlier two.
    inquiry.found(headset);
    EXPECT_FALSE(journalHas("found aa:bb:cc:00:00:01")) << "nothing is reported once the search stopped";
}

TEST_F(BTPairingSessionTest, PINCodesAreFourUniformDigits) {
    std::map<std::size_t, std::set<char>> seen;
    // With even draws the chance that a given digit misses a given position in 500 tries is
    // 0.9^500, about 1e-23, so this does not fail by luck. The first position must show a 0 too,
    // which means leading zeros are kept.
    for (int draw = 0; draw < 500; ++draw) {
        const auto pin = BTPairingSession::makePINCode();
        ASSERT_TRUE(std::regex_match(pin, std::regex("[0-9]{4}"))) << pin;
        for (std::size_t i = 0; i < pin.size(); ++i) seen[i].insert(pin[i]);
    }
    for (const auto& [position, digits] : seen) EXPECT_EQ(digits.size(), 10u) << "position " << position;
}

// The device asks for a PIN, or shows a passkey to type: both reach the
// client as the PIN text, a PIN request also during the teardown.
TEST_F(BTPairingSessionTest, PINsAndPasskeysReachTheClientAlsoDuringTeardown) {
    const auto session = pairing(headset);
    // The passkey is handed over as text and must arrive with its two leading zeros, as the user
    // has to type it in full.
    pairingDelegate(headset)->devicePairingUserPasskeyNotification("004271");
    settle();
    EXPECT_TRUE(journalHas("pin entry 004271"));
    invalidateWith(session, "invalidated");
    // Unlike a comparison, which is refused during the teardown, a PIN request is still answered,
    // and the client is still shown the PIN.
    pairingDelegate(headset)->devicePairingPINCodeRequest();
    const auto lines = journalLines();
    const auto answer = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("answer pin ", 0) == 0; });
    ASSERT_NE(answer, lines.end()) << "answered during the teardown";
    // "answer pin " is 11 characters long, so the rest of the line is the PIN. It is drawn at
    // random, and the client must have been shown the very one that the device was given.
    EXPECT_TRUE(journalHas("pin entry " + answer->substr(11)));
    // A completion during the teardown is stale.
    pairingDelegate(headset)->devicePairingFinished(PairingStatus::success);
    advance(40000ms);
    EXPECT_TRUE(delegate->finished.values().empty());
    EXPECT_TRUE(journalHas("invalidated"));
}

// Nothing secret reaches the log: neither the PIN, the passkey, the compared
// value nor a whole address.
TEST_F(BTPairingSessionTest, TheLogOfAWholePairingHoldsNoSecrets) {
    WexFoundation::DiskLog::flush(); // earlier tests' lines are written before the record starts
    WexTesting::LogLines log;
    const auto session = pairing(headset);
    pairingDelegate(headset)->devicePairingStarted();
    pairingDelegate(headset)->devicePairingConnecting();
    pairingDelegate(headset)->devicePairingPINCodeRequest();
    pairingDelegate(headset)->devicePairingUserPasskeyNotification("004271");
    pairingDelegate(headset)->devicePairingUserConfirmationRequest(912345);
    settle();
    // Given before the pairing finishes, while the question is still open.
    onMain([&] { session->confirmPairing(true); });
    pairingDelegate(headset)->deviceSimplePairingComplete(PairingStatus::success);
    pairingDelegate(headset)->devicePairingFinished(PairingStatus::success);
    settle();
    const auto lines = journalLines();
    const auto answer = std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("answer pin ", 0) == 0; });
    ASSERT_NE(answer, lines.end());
    // The session draws the PIN itself, so the test can learn it only from what the backend was
    // told.
    const auto pin = answer->substr(11);
    WexFoundation::DiskLog::flush();
    // Shows that the record did catch this pairing, the PIN step included. On an empty log the
    // search for secrets below would pass without proving anything.
    ASSERT_TRUE(log.contains("Pairing queue is idle"));
    ASSERT_TRUE(log.contains("Pin code: "));
    for (auto line : log.lines()) {
        // The session's identifier is random text that might hold any four digits.
        for (auto at = line.find(session->id()); at != std::string::npos; at = line.find(session->id())) {
            line.erase(at, session->id().size());
        }
        // The address is looked for with colons in both cases and with dashes, as a match in one
        // spelling would miss the others.
        for (const auto& secret : {pin, std::string("004271"), std::string("912345"), std::string("aa:bb:cc:00:00:01"),
                                   std::string("aa-bb-cc-00-00-01"), std::string("AA:BB:CC:00:00:01")}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

} // namespace
