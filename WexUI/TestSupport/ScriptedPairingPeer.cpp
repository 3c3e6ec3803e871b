/*
 * Plays one end of a pairing by turning the manager's callbacks into state changes and text lines
 * that a test can wait for. Each callback only copies its arguments onto queue_; the queued block
 * updates the fields under mutex_ and, where there is something to report, calls record() after
 * releasing it. An invitation can open a prompt, which the scripted user settles at once or a
 * later answer() settles from outside. Test threads read through waitUntil(), events() and
 * foundPeer(), which take the same mutex_.
 */
#include "WexUI/TestSupport/ScriptedPairingPeer.hpp"

#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"

namespace WexUI {

using Disposition = HostSwapPairingExchangeState::IncomingInvitationDisposition;
using Response = HostSwapPairingLocalResponse;

// The host id is read once here for exchange_, so a later change in hostState does not reach it.
// The callbacks capture this, which is why the destructor has to stop the manager and drain the
// queue.
ScriptedPairingPeer::ScriptedPairingPeer(WexCore::HostSwapEncryptionProvider& keys,
                                         const WexCore::HostSwapHostStateProvider& hostState,
                                         HostSwapPairingManager::Options options, User user)
    : manager_(keys, hostState, std::move(options)), user_(std::move(user)), exchange_(hostState.currentHostDeviceID()) {
    manager_.onPeerFound = [this](const WexCore::HostSwapPairingPeer& peer) {
        queue_.async([this, peer] {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                // Another computer is dropped without an event, while the same id passes again and
                // refreshes the stored record. With A found, B is ignored; losing A then leaves
                // found_ empty until a computer is reported again.
                if (found_ && found_->id != peer.id) return; // the first computer found is the candidate
                found_ = peer;
            }
            record("found " + peer.id);
        });
    };
    manager_.onPeerLost = [this](const std::string& peerID) {
        queue_.async([this, peerID] {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                if (found_ && found_->id == peerID) found_.reset();
                if (prompt_ && prompt_->peer.id == peerID) {
                    // The exchange is told before the prompt goes, since the invitation id is read
                    // from it. A prompt from a different peer stays open.
                    exchange_.cancelIncomingInvitation(prompt_->invitationID, peerID);
                    prompt_.reset();
                }
            }
            record("lost " + peerID);
        });
    };
    manager_.onVerificationCode = [this](const std::string&, const std::string&, const std::string& code) {
        queue_.async([this, code] {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                lastCode_ = code;
            }
            record("code " + code);
        });
    };
    manager_.onInvitationReceived = [this](const std::string& id, const WexCore::HostSwapPairingPeer& peer,
                                           HostSwapPairingManager::Reply reply) {
        queue_.async([this, id, peer, reply = std::move(reply)]() mutable {
            std::optional<Response> scripted;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                // Only present opens a prompt. The other cases return here, so neither the script
                // nor record() runs for them: the two automatic answers reply at once, the last
                // two send nothing.
                switch (exchange_.receiveIncomingInvitation(id, peer.id)) {
                case Disposition::present: prompt_ = Prompt{id, peer, std::move(reply)}; break;
                case Disposition::answerAutomatically: reply(Response::automaticAnswer); return;
                case Disposition::answerAutomaticallyAlternate: reply(Response::alternateAutomaticAnswer); return;
                case Disposition::acceptAutomatically:
                case Disposition::ignore: return;
                }
                // The script runs with mutex_ held, so it must not call events(), answer() or
                // another method that locks it.
                scripted = user_(lastCode_);
            }
            record("asked " + id);
            // Comes after the lock is released, because answer() takes mutex_ itself.
            if (scripted) answer(*scripted);
        });
    };
    manager_.onRemoteAcceptance = [this](const std::string& id, const WexCore::HostSwapPairingPeer& peer) {
        queue_.async([this, id, peer] {
            bool belongs = false;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                belongs = exchange_.recordRemoteAcceptance(id, peer.id);
            }
            if (belongs) record("paired");
        });
    };
    manager_.onLocalResponseDelivered = [this](const std::string& id, const WexCore::HostSwapPairingPeer& peer, Response response) {
        queue_.async([this, id, peer, response] {
            bool belongs = false;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                // The second route to a "paired" line: this side's own answer was delivered, and
                // the exchange decides from the ids and the response whether that completes the
                // pairing. A false result adds no line.
                belongs = exchange_.recordLocalResponseDelivered(id, peer.id, response);
            }
            if (belongs) record("paired");
        });
    };
    manager_.onRemoteRejection = [this](const std::string& id, const WexCore::HostSwapPairingPeer& peer) {
        queue_.async([this, id, peer] {
            bool belongs = false;
            {
                WexBase::UnfairLockGuard lock(mutex_);
                belongs = exchange_.recordRemoteRejection(id, peer.id);
            }
            if (belongs) record("rejected");
        });
    };
    manager_.onMessageDeliveryFailure = [this](const std::string&, const std::string&, const WexBase::Error& error) {
        queue_.async([this, what = std::string(error.what())] {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                // A failed delivery clears the pending invitations and the prompt but keeps
                // found_; a transport failure, handled below, forgets the found peer too.
                exchange_.resetPendingInvitations();
                prompt_.reset();
            }
            record("failed " + what);
        });
    };
    manager_.onTransportFailure = [this](const HostSwapPairingTransportFailure& failure) {
        queue_.async([this, failure] {
            {
                WexBase::UnfairLockGuard lock(mutex_);
                exchange_.resetPendingInvitations();
                prompt_.reset();
                found_.reset();
            }
            record("transport " + failure.description());
        });
    };
}

// Without the empty sync, a block still queued could touch fields declared after queue_, which are
// destroyed before it.
ScriptedPairingPeer::~ScriptedPairingPeer() {
    manager_.invalidate();
    queue_.sync([] {}); // the events the manager reported before it stopped
}

bool ScriptedPairingPeer::invite(const WexCore::HostSwapPairingPeer& peer) {
    // Sent and recorded in one turn of the queue, as the controller does: the
    // exchange's first events (the other side's answer may come at once) are
    // handled after the invitation is recorded.
    return queue_.sync([&] {
        // The invitation id exists only once the manager has sent, so recording has to follow;
        // sending itself happens without mutex_.
        const auto id = manager_.sendInvitation(peer);
        WexBase::UnfairLockGuard lock(mutex_);
        return exchange_.recordOutgoingInvitation(id, peer.id);
    });
}

bool ScriptedPairingPeer::answer(Response response) {
    HostSwapPairingManager::Reply reply;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        // When the exchange refuses, the prompt stays in place and another response can be tried.
        // On success it is removed, so a second answer() to the same prompt returns false.
        if (!prompt_ || !exchange_.beginLocalResponse(prompt_->invitationID, prompt_->peer.id, response)) return false;
        reply = std::move(prompt_->reply);
        prompt_.reset();
    }
    // The reply was moved out so that it can run without the lock.
    reply(response);
    return true;
}

// Callers must not hold mutex_, since it is taken here.
void ScriptedPairingPeer::record(std::string event) {
    {
        WexBase::UnfairLockGuard lock(mutex_);
        events_.push_back(std::move(event));
    }
    changed_.notify_all();
}

std::vector<std::string> ScriptedPairingPeer::waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                                        std::chrono::milliseconds bound) {
    std::unique_lock<WexBase::UnfairLock> lock(mutex_);
    // The condition is tested before the first sleep as well, so lines recorded earlier count. It
    // runs with mutex_ held and must not call back into this object. A timeout returns the lines
    // so far just the same, so callers have to check the result.
    changed_.wait_for(lock, bound, [&] { return done(events_); });
    return events_;
}

std::vector<std::string> ScriptedPairingPeer::events() {
    WexBase::UnfairLockGuard lock(mutex_);
    return events_;
}

std::optional<WexCore::HostSwapPairingPeer> ScriptedPairingPeer::foundPeer() {
    WexBase::UnfairLockGuard lock(mutex_);
    return found_;
}

bool ScriptedPairingPeer::contains(const std::vector<std::string>& events, const std::string& prefix) {
    for (const auto& event : events)
        if (event.starts_with(prefix)) return true;
    return false;
}

} // namespace WexUI
