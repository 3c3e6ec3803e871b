#pragma once

// The bookkeeping of one computer's pairing exchange, held by the pairing
// controller and consulted before it acts on an invitation, an answer or an
// acceptance. A true result means the event belongs to the exchange; false
// means drop it.
//
// The exchange, A inviting B (both users confirm one code):
//   A  recordOutgoingInvitation(i, B)
//   B  receiveIncomingInvitation(i, A)          → present
//   B  beginLocalResponse(i, A, accept)         → true (hold marker i)
//   B  recordLocalResponseDelivered(accept)     → false: only the acceptance went
//   A  receiveIncomingInvitation(i, B)          → present (the confirmation round)
//   A  beginLocalResponse(i, B, accept)         → true; A's record is sent
//   A  recordLocalResponseDelivered(accept)     → false: A completes on B's record
//   A  recordRemoteAcceptance(i, B)             → true: paired
//   B  recordLocalResponseDelivered(accept)     → true: B's record arrived, paired
//
// GUARANTEES
// - Dispositions: present for a new invitation (or our own one in its
//   confirmation round); answerAutomatically for a resent invitation already
//   answered; answerAutomaticallyAlternate for an invitation that crossed
//   ours when its sender's host id is the greater (ours is then the one
//   presented over there; in the other order ours is dropped and theirs
//   presented here); ignore for anything else. acceptAutomatically is never
//   produced: nothing pairs without the user.
// - beginLocalResponse is false for a cancelled, superseded or answered
//   invitation, so a stale prompt sends nothing; only accept, reject and
//   dismiss can be begun.
// - The hold marker stands from beginLocalResponse of an acceptance until
//   its last delivery, a remote answer to it or its cancellation;
//   recordOutgoingInvitation is false while it stands. A refusal (reject,
//   dismiss) ends at beginLocalResponse: whether it is ever delivered, the
//   exchange is free for the next invitation.
// - resetPendingInvitations() while the hold stands only releases the hold
//   (the delivery it guarded has failed); the next one clears the records.
// - Remembers the last 256 closed invitations; a value, not thread-safe.

#include "WexUI/HostSwap/HostSwapPairingLocalResponse.hpp"

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace WexUI {

class HostSwapPairingExchangeState {
public:
    enum class IncomingInvitationDisposition {
        present,
        acceptAutomatically,
        answerAutomatically,
        answerAutomaticallyAlternate,
        ignore,
    };

    // localHostID: this computer's currentHostDeviceID(), which settles
    // crossed invitations the same way on both computers.
    explicit HostSwapPairingExchangeState(std::string localHostID);

    IncomingInvitationDisposition receiveIncomingInvitation(const std::string& id, const std::string& peerID);
    bool beginLocalResponse(const std::string& invitationID, const std::string& peerID, HostSwapPairingLocalResponse response);
    bool recordLocalResponseDelivered(const std::string& invitationID, const std::string& peerID,
                                      HostSwapPairingLocalResponse response);
    bool recordRemoteAcceptance(const std::string& invitationID, const std::string& peerID);
    bool recordRemoteRejection(const std::string& invitationID, const std::string& peerID);
    void cancelIncomingInvitation(const std::string& invitationID, const std::string& peerID);
    bool recordOutgoingInvitation(const std::string& id, const std::string& peerID);
    void resetPendingInvitations();

    const std::optional<std::string>& holdMarker() const { return holdMarker_; }

private:
    struct Pending {
        std::string invitationID;
        std::string peerID;
        bool is(const std::string& id, const std::string& peer) const { return invitationID == id && peerID == peer; }
    };
    struct Responding {
        Pending invitation;
        HostSwapPairingLocalResponse response;
        bool ours; // our own invitation, answered in its confirmation round
        int deliveries = 0;
    };
    // An invitation that is over: answered here (with that answer) or
    // cancelled and superseded (without).
    struct Closed {
        std::string peerID;
        std::optional<HostSwapPairingLocalResponse> answer;
    };

    void close(const std::string& invitationID, Closed closed);
    void endResponse(const std::string& invitationID);

    std::string localHostID_;
    std::optional<Pending> outgoing_;
    bool outgoingPresented_ = false;
    std::optional<Pending> presented_;
    std::optional<Responding> responding_;
    std::optional<std::string> holdMarker_;
    std::map<std::string, Closed> closed_;
    std::deque<std::string> closedOrder_;
};

} // namespace WexUI
