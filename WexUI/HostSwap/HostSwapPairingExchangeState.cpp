/*
 * Decides which pairing messages still count, leaving the prompts and sending to its caller. It
 * holds at most one invitation sent, one shown and one acceptance under way, plus a bounded memory
 * of closed ids that settles late and repeated messages. An invitation is recorded or received,
 * answered through beginLocalResponse, and finished by a delivery, a remote answer or a
 * cancellation.
 */
#include "WexUI/HostSwap/HostSwapPairingExchangeState.hpp"

namespace WexUI {

namespace {
// Past this number close() forgets the oldest id, and an invitation carrying it would be taken as
// new.
constexpr std::size_t kClosedInvitationMemory = 256;
}

using Disposition = HostSwapPairingExchangeState::IncomingInvitationDisposition;
using Response = HostSwapPairingLocalResponse;

HostSwapPairingExchangeState::HostSwapPairingExchangeState(std::string localHostID) : localHostID_(std::move(localHostID)) {}

// The order of the tests matters: closed ids come first, so an invitation that is over cannot be
// presented again by the later steps.
Disposition HostSwapPairingExchangeState::receiveIncomingInvitation(const std::string& id, const std::string& peerID) {
    if (const auto closed = closed_.find(id); closed != closed_.end()) {
        // A cancelled or superseded invitation has no answer stored, so its repeats are ignored,
        // as are those from a different peer.
        const bool answeredToThisPeer = closed->second.answer && closed->second.peerID == peerID;
        return answeredToThisPeer ? Disposition::answerAutomatically : Disposition::ignore;
    }
    if (outgoing_ && outgoing_->invitationID == id) {
        // Our own id coming back from the invited peer is the confirmation round, and it is
        // presented once.
        if (!outgoing_->is(id, peerID) || outgoingPresented_) return Disposition::ignore;
        outgoingPresented_ = true;
        return Disposition::present;
    }
    if (presented_ && presented_->invitationID == id) return Disposition::ignore;
    if (outgoing_ && outgoing_->peerID == peerID && !outgoingPresented_) {
        // Crossed invitations: both computers keep the one sent by the
        // smaller host id.
        if (peerID > localHostID_) {
            // With local id "A" and peer "B", "B" is greater, so ours stands and theirs is closed.
            // The other computer compares "A" with "B", drops its own and presents ours.
            close(id, {peerID, std::nullopt});
            return Disposition::answerAutomaticallyAlternate;
        }
        close(outgoing_->invitationID, {peerID, std::nullopt});
        outgoing_.reset();
    }
    // One exchange at a time. The id is not closed, so the same invitation can still be presented
    // if it arrives again once this is free.
    if (outgoing_ || presented_ || responding_) return Disposition::ignore;
    presented_ = Pending{id, peerID};
    return Disposition::present;
}

bool HostSwapPairingExchangeState::beginLocalResponse(const std::string& invitationID, const std::string& peerID,
                                                      Response response) {
    if (response != Response::accept && response != Response::reject && response != Response::dismiss) return false;
    if (closed_.contains(invitationID)) return false;
    // Our own invitation can be answered only after its confirmation round was presented.
    const bool ours = outgoing_ && outgoingPresented_ && outgoing_->is(invitationID, peerID);
    const bool theirs = presented_ && presented_->is(invitationID, peerID);
    if (!ours && !theirs) return false;
    if (theirs) presented_.reset();
    // Closing at the moment of the answer makes a second answer fail and lets a resent invitation
    // be answered automatically.
    close(invitationID, {peerID, response});
    if (response != Response::accept) {
        // A refusal is over once given: nothing waits on its delivery, so a
        // peer that never acknowledges it (or drops off) holds nothing here.
        if (ours) outgoing_.reset();
        return true;
    }
    // For our own invitation outgoing_ stays set, because recordRemoteAcceptance() still has to
    // match it.
    responding_ = Responding{{invitationID, peerID}, response, ours};
    holdMarker_ = invitationID;
    return true;
}

bool HostSwapPairingExchangeState::recordLocalResponseDelivered(const std::string& invitationID, const std::string& peerID,
                                                                Response response) {
    if (!responding_ || !responding_->invitation.is(invitationID, peerID) || responding_->response != response) return false;
    ++responding_->deliveries;
    // An invitee's acceptance goes out twice: first the plain acceptance,
    // then, once the inviter accepted too, its sealed record. Only the
    // record's delivery completes the pairing here.
    const bool inviteeAcceptance = response == Response::accept && !responding_->ours;
    // For an invitee the first delivery gives false and keeps the hold; the second ends the
    // response and gives true. An inviter's first delivery ends it and gives false.
    if (inviteeAcceptance && responding_->deliveries == 1) return false;
    endResponse(invitationID);
    if (response != Response::accept && outgoing_ && outgoing_->invitationID == invitationID) outgoing_.reset();
    return inviteeAcceptance;
}

bool HostSwapPairingExchangeState::recordRemoteAcceptance(const std::string& invitationID, const std::string& peerID) {
    if (!outgoing_ || !outgoing_->is(invitationID, peerID)) return false;
    const auto closed = closed_.find(invitationID);
    // The peer's acceptance counts only if the user here accepted too. The answer is read from the
    // closed memory because the response may already have ended on delivery.
    if (closed == closed_.end() || closed->second.answer != Response::accept) return false;
    outgoing_.reset();
    endResponse(invitationID);
    return true;
}

bool HostSwapPairingExchangeState::recordRemoteRejection(const std::string& invitationID, const std::string& peerID) {
    if (outgoing_ && outgoing_->is(invitationID, peerID)) {
        outgoing_.reset();
        endResponse(invitationID);
        // Closed only when not yet known, so that an answer already stored is not overwritten.
        if (!closed_.contains(invitationID)) close(invitationID, {peerID, std::nullopt});
        return true;
    }
    // The other case is their invitation, accepted here and then turned down by them.
    if (responding_ && responding_->invitation.is(invitationID, peerID) && responding_->response == Response::accept) {
        endResponse(invitationID);
        return true;
    }
    return false;
}

void HostSwapPairingExchangeState::cancelIncomingInvitation(const std::string& invitationID, const std::string& peerID) {
    if (presented_ && presented_->is(invitationID, peerID)) presented_.reset();
    if (outgoing_ && outgoing_->is(invitationID, peerID)) outgoing_.reset();
    endResponse(invitationID);
    // Applies even to an id not seen before, so an invitation arriving after its own cancellation
    // is ignored.
    if (!closed_.contains(invitationID)) close(invitationID, {peerID, std::nullopt});
}

bool HostSwapPairingExchangeState::recordOutgoingInvitation(const std::string& id, const std::string& peerID) {
    if (holdMarker_) return false;
    // A new invitation supersedes the previous one, whose late messages are then ignored.
    if (outgoing_ && !closed_.contains(outgoing_->invitationID)) close(outgoing_->invitationID, {outgoing_->peerID, std::nullopt});
    outgoing_ = Pending{id, peerID};
    // Has to be cleared here, since it can still be set from an earlier invitation that ended.
    outgoingPresented_ = false;
    return true;
}

void HostSwapPairingExchangeState::resetPendingInvitations() {
    if (holdMarker_) {
        // The records survive this call, so the response can still be matched; the closed memory
        // survives both calls.
        holdMarker_.reset();
        return;
    }
    outgoing_.reset();
    outgoingPresented_ = false;
    presented_.reset();
    responding_.reset();
}

void HostSwapPairingExchangeState::close(const std::string& invitationID, Closed closed) {
    // Only a new id joins the order, which keeps one entry per id. Closing an id again replaces
    // its record but not its place.
    if (closed_.insert_or_assign(invitationID, std::move(closed)).second) closedOrder_.push_back(invitationID);
    while (closedOrder_.size() > kClosedInvitationMemory) {
        closed_.erase(closedOrder_.front());
        closedOrder_.pop_front();
    }
}

void HostSwapPairingExchangeState::endResponse(const std::string& invitationID) {
    if (responding_ && responding_->invitation.invitationID == invitationID) responding_.reset();
    // An empty marker equals no id, so another invitation's hold is left alone.
    if (holdMarker_ == invitationID) holdMarker_.reset();
}

} // namespace WexUI
