// The exchange bookkeeping: the two-confirmation exchange on both sides,
// refusals, resends, crossed invitations, stale answers and the hold marker.

#include "WexUI/HostSwap/HostSwapPairingExchangeState.hpp"
#include "WexUI/HostSwap/HostSwapPairingTransportFailure.hpp"

#include <gtest/gtest.h>

using namespace WexUI;
using Disposition = HostSwapPairingExchangeState::IncomingInvitationDisposition;
using Response = HostSwapPairingLocalResponse;

namespace {

// Host ids: A < B, so B's invitation loses when the two cross.
const std::string kA = "HOST-A";
const std::string kB = "HOST-B";

} // namespace

TEST(HostSwapPairingExchangeState, BothAcceptCompletesEachSideOnceAndOnlyAtTheEnd) {
    // The two objects do not talk to each other. The test plays the transport and calls on each
    // side what a sent or received message would cause there.
    HostSwapPairingExchangeState a(kA), b(kB);
    ASSERT_TRUE(a.recordOutgoingInvitation("i1", kB));
    EXPECT_EQ(b.receiveIncomingInvitation("i1", kA), Disposition::present);

    ASSERT_TRUE(b.beginLocalResponse("i1", kA, Response::accept));
    // Accepting sets the hold marker to the invitation's id, and it stays set until B's part is
    // fully delivered.
    EXPECT_EQ(b.holdMarker(), "i1");
    EXPECT_FALSE(b.recordLocalResponseDelivered("i1", kA, Response::accept)) << "the plain acceptance does not complete B";
    EXPECT_EQ(b.holdMarker(), "i1") << "B's record is still to be delivered";

    // A gets its own invitation's id back from the computer it invited. That is no resend but the
    // second round, in which A's user is asked in turn.
    EXPECT_EQ(a.receiveIncomingInvitation("i1", kB), Disposition::present) << "the confirmation round";
    EXPECT_FALSE(a.recordRemoteAcceptance("i1", kB)) << "A's user has not accepted yet";
    ASSERT_TRUE(a.beginLocalResponse("i1", kB, Response::accept));
    // The sides complete on different events: A on the remote acceptance that follows its own
    // accept, B on the second delivery it records. A's own delivery therefore reports no
    // completion.
    EXPECT_FALSE(a.recordLocalResponseDelivered("i1", kB, Response::accept));
    EXPECT_TRUE(a.recordRemoteAcceptance("i1", kB));
    EXPECT_FALSE(a.recordRemoteAcceptance("i1", kB)) << "completes once";

    // B's deliveries give false, true, false: the plain acceptance, then the record, which
    // completes the exchange and clears the hold, then a repeat that finds nothing open.
    EXPECT_TRUE(b.recordLocalResponseDelivered("i1", kA, Response::accept));
    EXPECT_FALSE(b.holdMarker());
    EXPECT_FALSE(b.recordLocalResponseDelivered("i1", kA, Response::accept));
}

TEST(HostSwapPairingExchangeState, DenyOnEitherSideIsTheOthersRejection) {
    {   // B denies the invitation.
        HostSwapPairingExchangeState a(kA), b(kB);
        a.recordOutgoingInvitation("i1", kB);
        b.receiveIncomingInvitation("i1", kA);
        ASSERT_TRUE(b.beginLocalResponse("i1", kA, Response::reject));
        // The delivery result means "the pairing is complete", not "the message arrived", so a
        // delivered refusal gives false.
        EXPECT_FALSE(b.recordLocalResponseDelivered("i1", kA, Response::reject));
        EXPECT_FALSE(b.holdMarker());
        // True says that the rejection ended an open exchange. The acceptance arriving after it
        // finds no invitation left and cannot revive the pairing.
        EXPECT_TRUE(a.recordRemoteRejection("i1", kB));
        EXPECT_FALSE(a.recordRemoteAcceptance("i1", kB));
        EXPECT_TRUE(a.recordOutgoingInvitation("i2", kB)) << "A may invite again";
    }
    {   // A denies in the confirmation round, after B accepted.
        // When A refuses here, B has accepted and delivered its plain acceptance but still holds
        // i1 for its record. The rejection has to clear that hold as well, or B could not invite
        // afterwards.
        HostSwapPairingExchangeState a(kA), b(kB);
        a.recordOutgoingInvitation("i1", kB);
        b.receiveIncomingInvitation("i1", kA);
        b.beginLocalResponse("i1", kA, Response::accept);
        b.recordLocalResponseDelivered("i1", kA, Response::accept);
        a.receiveIncomingInvitation("i1", kB);
        ASSERT_TRUE(a.beginLocalResponse("i1", kB, Response::reject));
        EXPECT_FALSE(a.recordLocalResponseDelivered("i1", kB, Response::reject));
        EXPECT_TRUE(b.recordRemoteRejection("i1", kA));
        EXPECT_FALSE(b.holdMarker());
        EXPECT_FALSE(b.recordLocalResponseDelivered("i1", kA, Response::accept)) << "nothing completes after the rejection";
        EXPECT_FALSE(a.recordRemoteAcceptance("i1", kB));
    }
}

TEST(HostSwapPairingExchangeState, ResentInvitationGetsTheSameAnswerAndUnknownOnesAreIgnored) {
    HostSwapPairingExchangeState b(kB);
    ASSERT_EQ(b.receiveIncomingInvitation("i1", kA), Disposition::present);
    // The same invitation is treated by its stage: ignored while its prompt is open, answered
    // without the user once it was refused.
    EXPECT_EQ(b.receiveIncomingInvitation("i1", kA), Disposition::ignore) << "still before the user";
    EXPECT_EQ(b.receiveIncomingInvitation("i2", "HOST-C"), Disposition::ignore) << "one prompt at a time";
    ASSERT_TRUE(b.beginLocalResponse("i1", kA, Response::reject));
    EXPECT_EQ(b.receiveIncomingInvitation("i1", kA), Disposition::answerAutomatically);
    // A stored answer is found by id and sender together, so another computer that repeats a known
    // id does not obtain it.
    EXPECT_EQ(b.receiveIncomingInvitation("i1", "HOST-C"), Disposition::ignore) << "same id, another sender";
}

TEST(HostSwapPairingExchangeState, CrossedInvitationsAreSettledAlikeOnBothComputers) {
    HostSwapPairingExchangeState a(kA), b(kB);
    // Both calls succeed because neither side has heard of the other's invitation yet. The
    // conflict is settled on receipt, by comparing host ids, so both sides reach the same result
    // without a further message.
    ASSERT_TRUE(a.recordOutgoingInvitation("fromA", kB));
    ASSERT_TRUE(b.recordOutgoingInvitation("fromB", kA));
    // A's id is the smaller: A's invitation stands on both sides.
    EXPECT_EQ(a.receiveIncomingInvitation("fromB", kB), Disposition::answerAutomaticallyAlternate);
    // Receiving the winning invitation makes B drop its own. Later answers to "fromB" are refused,
    // while "fromA" goes on as a normal prompt.
    EXPECT_EQ(b.receiveIncomingInvitation("fromA", kA), Disposition::present);
    EXPECT_FALSE(b.recordRemoteAcceptance("fromB", kA)) << "B's own invitation was dropped";
    EXPECT_FALSE(b.beginLocalResponse("fromB", kA, Response::accept));
    EXPECT_TRUE(b.beginLocalResponse("fromA", kA, Response::accept));
    EXPECT_EQ(a.receiveIncomingInvitation("fromB", kB), Disposition::ignore) << "a superseded invitation is never presented";
}

TEST(HostSwapPairingExchangeState, StaleOrAutomaticAnswersAreNeverBegun) {
    // The flags set up what happens to the invitation before the tested response. With both false
    // it is open and waiting, so the refusal can only come from the kind of response.
    struct Case {
        const char* name;
        Response response;
        bool cancelFirst;
        bool answerFirst;
    };
    const Case cases[] = {
        {"accept of a cancelled invitation", Response::accept, true, false},
        {"second answer", Response::accept, false, true},
        {"acceptAutomatically", Response::acceptAutomatically, false, false},
        {"automaticAnswer", Response::automaticAnswer, false, false},
        {"alternateAutomaticAnswer", Response::alternateAutomaticAnswer, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostSwapPairingExchangeState b(kB);
        ASSERT_EQ(b.receiveIncomingInvitation("i1", kA), Disposition::present);
        if (c.cancelFirst) b.cancelIncomingInvitation("i1", kA);
        if (c.answerFirst) {
            // The first answer is a dismissal and the second an acceptance, so a late tap cannot
            // turn a refusal into a pairing.
            ASSERT_TRUE(b.beginLocalResponse("i1", kA, Response::dismiss));
        }
        EXPECT_FALSE(b.beginLocalResponse("i1", kA, c.response));
    }
    // An answer must fit the open invitation in both sender and id. Each call gets one of the two
    // wrong.
    HostSwapPairingExchangeState b(kB);
    b.receiveIncomingInvitation("i1", kA);
    EXPECT_FALSE(b.beginLocalResponse("i1", "HOST-C", Response::accept)) << "another peer's answer";
    EXPECT_FALSE(b.beginLocalResponse("i9", kA, Response::accept)) << "an unknown invitation";
}

TEST(HostSwapPairingExchangeState, NoDispositionEverAcceptsAutomatically) {
    // Every order of the incoming events, from two peers and three ids.
    HostSwapPairingExchangeState state(kB);
    // With an invitation of its own outstanding, the state also meets "out" coming back from its
    // invitee, which is the confirmation round.
    state.recordOutgoingInvitation("out", kA);
    const std::string ids[] = {"out", "i1", "i2"};
    const std::string peers[] = {kA, "HOST-C"};
    // Three rounds of six id and peer pairs make 18 arrivals. The later rounds meet records left
    // by the earlier ones, so resends and already answered invitations are covered too.
    for (int round = 0; round < 3; ++round)
        for (const auto& id : ids)
            for (const auto& peer : peers) {
                EXPECT_NE(state.receiveIncomingInvitation(id, peer), Disposition::acceptAutomatically);
                // The result is ignored on purpose: where the accept is allowed it moves the state
                // on, and elsewhere it is simply refused.
                state.beginLocalResponse(id, peer, Response::accept);
            }
}

TEST(HostSwapPairingExchangeState, HoldMarkerBlocksNewInvitationsUntilTheDeliveryEnds) {
    HostSwapPairingExchangeState b(kB);
    b.receiveIncomingInvitation("i1", kA);
    ASSERT_TRUE(b.beginLocalResponse("i1", kA, Response::accept));
    // The hold blocks an invitation even to the computer being answered.
    EXPECT_FALSE(b.recordOutgoingInvitation("i2", kA));

    // A failed delivery: the first reset only releases the hold, the records stay.
    b.resetPendingInvitations();
    EXPECT_FALSE(b.holdMarker());
    // After the first reset the hold is gone but the record of i1 still occupies the prompt, so i3
    // is ignored. The second reset removes the record, and the same i3 is presented.
    EXPECT_EQ(b.receiveIncomingInvitation("i3", "HOST-C"), Disposition::ignore);
    b.resetPendingInvitations();
    EXPECT_EQ(b.receiveIncomingInvitation("i3", "HOST-C"), Disposition::present);
    // i3 is before the user at this point: an open prompt does not stop an outgoing invitation, an
    // accepted one that is still being delivered does.
    EXPECT_TRUE(b.recordOutgoingInvitation("i4", kA));
}

// A refusal's delivery is never waited for: a host that does not acknowledge
// it, or drops off, holds neither the next invitation nor our own.
TEST(HostSwapPairingExchangeState, ARefusalHoldsNothingWhetherOrNotItIsDelivered) {
    for (const Response refusal : {Response::reject, Response::dismiss}) {
        SCOPED_TRACE(description(refusal));
        HostSwapPairingExchangeState b(kB);
        ASSERT_EQ(b.receiveIncomingInvitation("i1", "HOST-S"), Disposition::present);
        ASSERT_TRUE(b.beginLocalResponse("i1", "HOST-S", refusal));
        EXPECT_FALSE(b.holdMarker());
        EXPECT_EQ(b.receiveIncomingInvitation("i1", "HOST-S"), Disposition::answerAutomatically) << "a resend is answered alike";
        // A refused invitation keeps a record for resends, but that record does not occupy the
        // prompt, so i2 from another computer gets through.
        EXPECT_EQ(b.receiveIncomingInvitation("i2", kA), Disposition::present);
        ASSERT_TRUE(b.beginLocalResponse("i2", kA, Response::accept));
        // The delivery of i1 is reported while i2 holds. It must be matched by id, or it would
        // release a hold that belongs to another exchange.
        EXPECT_FALSE(b.recordLocalResponseDelivered("i1", "HOST-S", refusal)) << "a late delivery changes nothing";
        EXPECT_EQ(b.holdMarker(), "i2");
    }
    // Our own invitation refused in its confirmation round frees us to invite again.
    HostSwapPairingExchangeState a(kA);
    ASSERT_TRUE(a.recordOutgoingInvitation("i1", kB));
    ASSERT_EQ(a.receiveIncomingInvitation("i1", kB), Disposition::present);
    ASSERT_TRUE(a.beginLocalResponse("i1", kB, Response::reject));
    // The delivery of the refusal was never recorded, yet the outgoing invitation is free again.
    EXPECT_TRUE(a.recordOutgoingInvitation("i2", kB));
}

TEST(HostSwapPairingExchangeState, LostPeerCancelsItsPromptAndItsHold) {
    HostSwapPairingExchangeState b(kB);
    b.receiveIncomingInvitation("i1", kA);
    b.beginLocalResponse("i1", kA, Response::accept);
    // Unlike a reset, which needs a second call to drop the records, a cancel clears the hold and
    // the invitation at once. A delivery reported later completes nothing, and the same peer can
    // invite anew.
    b.cancelIncomingInvitation("i1", kA);
    EXPECT_FALSE(b.holdMarker());
    EXPECT_FALSE(b.recordLocalResponseDelivered("i1", kA, Response::accept));
    EXPECT_EQ(b.receiveIncomingInvitation("i2", kA), Disposition::present);
}

TEST(HostSwapPairingTransportFailure, InvalidConfigurationAlwaysNamesAnEntry) {
    // An empty list is replaced by one with a single entry, so whoever reports the failure has
    // something to name.
    const auto failure = HostSwapPairingTransportFailure::invalidConfiguration({});
    ASSERT_TRUE(failure.as<HostSwapPairingTransportFailure::InvalidConfiguration>());
    EXPECT_EQ(failure.as<HostSwapPairingTransportFailure::InvalidConfiguration>()->missingEntries.size(), 1u);
    // Failures compare by value, so two built separately with the same text are equal while
    // different kinds are not.
    EXPECT_EQ(HostSwapPairingTransportFailure::discoveryFailed("x"), HostSwapPairingTransportFailure::discoveryFailed("x"));
    EXPECT_NE(HostSwapPairingTransportFailure::discoveryFailed("x"), HostSwapPairingTransportFailure::localNetworkUnavailable());
}
