// Pairing two computers in one process: the same code on both sides,
// nothing stored before confirmation, and every tampering refused.

#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapPairingHandshake.hpp"
#include "WexCore/tests/HostSwap/InMemoryHostSwapKeys.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using HostSwapTestSupport::InMemoryHostSwapKeys;
using Handshake = HostSwapPairingHandshake;
using InvitationAction = HostSwapPairingInvitation::Action;

namespace {

// Only the id varies, because it is what the tests look for later, as the opened sender and as the
// peerID of a stored key.
HostSwapPairingPeer peerRecord(std::string id) { return {.buildNumber = 1, .id = std::move(id), .name = "Desk", .model = "M"}; }

// Holds both ends of one pairing, each with its own key store. Nothing connects the ends: a test
// carries every message across by hand, so it can alter, repeat, swap or delay one on the way.
class HostSwapPairingHandshakeTest : public ::testing::Test {
protected:
    HostSwapPairingHandshakeTest() {
        // Captures the fixture and reads its clock at each call, so a test that advances the clock
        // moves the time of both sides together.
        auto now = [this] { return clock; };
        inviter = std::make_unique<Handshake>(Handshake::Role::inviter, keysA, Handshake::Options{.now = now});
        invitee = std::make_unique<Handshake>(Handshake::Role::invitee, keysB, Handshake::Options{.now = now});
    }

    // The three messages, honestly delivered.
    void agree() {
        // The order matters: the invitee has no response before it holds a commitment, and the
        // inviter has no reveal before it holds a response. The inviter is thus bound to its
        // values before it sees the invitee's key.
        invitee->receiveCommitment(inviter->commitment());
        inviter->receiveResponse(invitee->response());
        invitee->receiveReveal(inviter->reveal());
    }
    // Stands for the user accepting the code on each computer. It needs agree() or the same three
    // messages first, as confirming earlier is refused.
    void confirmBoth() {
        inviter->confirm();
        invitee->confirm();
    }

    WexBase::Date clock{800000000.0};
    // Declared before the handshakes that work on them, so they are destroyed after them.
    InMemoryHostSwapKeys keysA, keysB;
    std::unique_ptr<Handshake> inviter, invitee;
};

} // namespace

TEST_F(HostSwapPairingHandshakeTest, SameCodeAndKeysStoredOnlyAfterConfirmation) {
    agree();
    const auto code = inviter->verificationCode();
    EXPECT_EQ(code.size(), 6u);
    // The code is compared as text, so leading zeros count: six characters, none of them outside 0
    // to 9.
    EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos);
    EXPECT_EQ(invitee->verificationCode(), code);

    // Before the user confirms, nothing is sealed, opened or stored.
    EXPECT_THROW((void)inviter->sealInvitation("INV", peerRecord("MAC-A"), InvitationAction::invite), HostSwapPairingRefused);
    // Sealing needs only the sender's own confirmation, so the invitation can reach an invitee
    // whose user has not confirmed yet.
    inviter->confirm();
    const auto invitation = inviter->sealInvitation("INV", peerRecord("MAC-A"), InvitationAction::invite);
    // This refusal must not use the invitation up, since the same bytes are opened successfully
    // after the invitee confirms.
    EXPECT_THROW((void)invitee->openInvitation(invitation), HostSwapPairingRefused);
    EXPECT_TRUE(keysB.paired.empty());
    EXPECT_FALSE(keysB.ownKey);

    invitee->confirm();
    const auto opened = invitee->openInvitation(invitation);
    EXPECT_EQ(opened.sender.id, "MAC-A");
    EXPECT_EQ(opened.action, InvitationAction::invite);
    EXPECT_EQ(opened.sharedKey, keysA.ownKey);
    // The answer carries the invitee's key back. Until it is opened, the inviter has nothing to
    // file under MAC-B.
    const auto answer = invitee->sealInvitation("INV", peerRecord("MAC-B"), InvitationAction::accept);
    EXPECT_EQ(inviter->openInvitation(answer).action, InvitationAction::accept);

    ASSERT_EQ(keysA.paired.size(), 1u);
    ASSERT_EQ(keysB.paired.size(), 1u);
    EXPECT_EQ(keysA.paired[0].peerID, "MAC-B");
    EXPECT_EQ(keysB.paired[0].peerID, "MAC-A");
    // The paired keys carry messages both ways.
    const WexBase::Data iv(16, 3);
    EXPECT_EQ(keysB.decipher(keysA.cipher({1, 2}, iv), iv, [](const auto&) { return true; }).peerID, "MAC-A");
    EXPECT_EQ(keysA.decipher(keysB.cipher({3}, iv), iv, [](const auto&) { return true; }).peerID, "MAC-B");
    // The key never travels in the clear.
    const std::string sealedText(invitation.begin(), invitation.end());
    EXPECT_EQ(sealedText.find(*keysA.ownKey), std::string::npos);
}

TEST_F(HostSwapPairingHandshakeTest, ATamperedRevealIsRefused) {
    invitee->receiveCommitment(inviter->commitment());
    inviter->receiveResponse(invitee->response());
    auto reveal = inviter->reveal();
    // Flips one bit of the nonce and leaves the public key alone. The next attempt does the
    // reverse, so each part is shown to be covered by the commitment.
    reveal.nonce[0] ^= 1;
    EXPECT_THROW(invitee->receiveReveal(reveal), HostSwapPairingRefused);
    auto other = inviter->reveal();
    other.publicKey[5] ^= 0x10;
    EXPECT_THROW(invitee->receiveReveal(other), HostSwapPairingRefused);
    // Refused reveals leave the invitee without a code, so there is nothing for a user to confirm.
    EXPECT_THROW((void)invitee->verificationCode(), HostSwapPairingRefused);
}

TEST_F(HostSwapPairingHandshakeTest, ASwappedPublicKeyGivesOtherCodesAndNoInvitation) {
    // A man in the middle answers the inviter with a key of his own.
    InMemoryHostSwapKeys keysM;
    Handshake middle(Handshake::Role::invitee, keysM);
    middle.receiveCommitment(inviter->commitment());
    invitee->receiveCommitment(inviter->commitment());
    auto response = invitee->response();
    // Only the key is swapped. The reveal itself stays genuine and passes the invitee's check, so
    // the swap first shows in the differing codes.
    response.publicKey = middle.response().publicKey;
    inviter->receiveResponse(response);
    invitee->receiveReveal(inviter->reveal());
    EXPECT_NE(inviter->verificationCode(), invitee->verificationCode());
    confirmBoth(); // a careless user
    // Confirming does not help: the inviter worked with the middle's key and the invitee with its
    // own, so what one seals the other cannot open.
    EXPECT_THROW((void)invitee->openInvitation(inviter->sealInvitation("INV", peerRecord("MAC-A"), InvitationAction::invite)),
                 HostSwapPairingRefused);
    EXPECT_TRUE(keysB.paired.empty());
}

TEST_F(HostSwapPairingHandshakeTest, ChangedReplayedStaleAndBadKeyInvitationsAreRefused) {
    agree();
    confirmBoth();
    const auto sealed = inviter->sealInvitation("INV", peerRecord("MAC-A"), InvitationAction::invite);
    // Samples the first byte, the thirteenth, the middle and the last. The explicit std::size_t
    // gives the braced list a single element type.
    for (std::size_t index : {std::size_t{0}, std::size_t{12}, sealed.size() / 2, sealed.size() - 1}) {
        auto changed = sealed;
        changed[index] ^= 0x01;
        EXPECT_THROW((void)invitee->openInvitation(changed), HostSwapPairingRefused) << index;
    }
    // Reflected back to its sender.
    EXPECT_THROW((void)inviter->openInvitation(sealed), HostSwapPairingRefused);
    // The altered copies and the reflection did not count as a use, so the genuine invitation
    // still opens, but only once.
    EXPECT_NO_THROW((void)invitee->openInvitation(sealed));
    EXPECT_THROW((void)invitee->openInvitation(sealed), HostSwapPairingRefused) << "replayed";

    // A new id rules out a refusal as a repeat, which leaves the age of 121 s as the reason.
    const auto late = inviter->sealInvitation("INV2", peerRecord("MAC-A"), InvitationAction::invite);
    clock = clock.addingTimeInterval(121);
    EXPECT_THROW((void)invitee->openInvitation(late), HostSwapPairingRefused) << "stale";
    EXPECT_EQ(keysB.paired.size(), 1u);

    // A key of the wrong length, and the receiver's own key, are refused.
    keysA.ownKey = "c2hvcnQta2V5"; // 9 bytes
    EXPECT_THROW((void)invitee->openInvitation(inviter->sealInvitation("INV3", peerRecord("MAC-A"), InvitationAction::invite)),
                 HostSwapPairingRefused);
    // The invitee would otherwise file its own key as that of a peer. INV4 is new and sealed at
    // the current clock, so neither repetition nor age explains the refusal.
    keysA.ownKey = keysB.ensureSharedMultiHostKey();
    EXPECT_THROW((void)invitee->openInvitation(inviter->sealInvitation("INV4", peerRecord("MAC-A"), InvitationAction::invite)),
                 HostSwapPairingRefused);
    EXPECT_EQ(keysB.paired.size(), 1u);
}

TEST_F(HostSwapPairingHandshakeTest, StepsOutOfOrderAreRefused) {
    EXPECT_THROW((void)invitee->commitment(), HostSwapPairingRefused);
    EXPECT_THROW((void)invitee->response(), HostSwapPairingRefused);
    EXPECT_THROW((void)inviter->reveal(), HostSwapPairingRefused);
    EXPECT_THROW(inviter->confirm(), HostSwapPairingRefused);
    // A fresh invitee may receive a commitment at this point, so it is the 31-byte length that is
    // refused, not the order.
    EXPECT_THROW(invitee->receiveCommitment(WexBase::Data(31, 0)), HostSwapPairingRefused);
    EXPECT_THROW(inviter->receiveResponse({WexBase::Data(32, 0), WexBase::Data(16, 0)}), HostSwapPairingRefused); // low-order key
}
