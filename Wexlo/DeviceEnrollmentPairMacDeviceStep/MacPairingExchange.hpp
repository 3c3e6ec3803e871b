/*
 * An abstract interface records the steps of a pairing, and a final adapter implements it by
 * forwarding each call unchanged to the state object it owns. The controller gets its instance as
 * a unique_ptr to the interface, so it never depends on which implementation is behind it. Calls
 * about one exchange are tied together only by the invitation id and peer id passed each time.
 */
#pragma once

// The exchange bookkeeping MacDevicePairingController consults before it
// acts on an invitation, an answer or an acceptance (true: act; false: drop
// the event). The application uses WexUI's HostSwapPairingExchangeState
// (HostSwapMacPairingExchange); tests script the answers.

#include "WexUI/HostSwap/HostSwapPairingExchangeState.hpp"

#include <functional>
#include <memory>
#include <string>

namespace Wexlo {

class MacPairingExchange {
public:
    using Disposition = WexUI::HostSwapPairingExchangeState::IncomingInvitationDisposition;
    using Response = WexUI::HostSwapPairingLocalResponse;
    // Makes the bookkeeping for this computer's host id.
    using Maker = std::function<std::unique_ptr<MacPairingExchange>(const std::string& localHostID)>;

    // Virtual because the owner deletes implementations through a base pointer; otherwise that
    // delete would be undefined behaviour.
    virtual ~MacPairingExchange() = default;
    // Returns a Disposition, not a bool, so the caller has to tell its values apart. Here and
    // below the invitation id comes before the peer id; both are strings, so swapped arguments
    // still compile.
    virtual Disposition receiveIncomingInvitation(const std::string& id, const std::string& peerID) = 0;
    virtual bool beginLocalResponse(const std::string& invitationID, const std::string& peerID, Response response) = 0;
    // Takes the response again, so the delivered answer can be matched with the one begun.
    virtual bool recordLocalResponseDelivered(const std::string& invitationID, const std::string& peerID, Response response) = 0;
    virtual bool recordRemoteAcceptance(const std::string& invitationID, const std::string& peerID) = 0;
    virtual bool recordRemoteRejection(const std::string& invitationID, const std::string& peerID) = 0;
    // Returns nothing, so the caller cannot learn whether an invitation matched.
    virtual void cancelIncomingInvitation(const std::string& invitationID, const std::string& peerID) = 0;
    virtual bool recordOutgoingInvitation(const std::string& id, const std::string& peerID) = 0;
    // Takes no ids, so it is not limited to one peer. The controller's pointer is const, so it
    // resets this object instead of replacing it.
    virtual void resetPendingInvitations() = 0;
};

class HostSwapMacPairingExchange final : public MacPairingExchange {
public:
    // The local host id is set once here; another id needs a new object.
    explicit HostSwapMacPairingExchange(std::string localHostID) : state_(std::move(localHostID)) {}

    Disposition receiveIncomingInvitation(const std::string& id, const std::string& peerID) override {
        return state_.receiveIncomingInvitation(id, peerID);
    }
    bool beginLocalResponse(const std::string& invitationID, const std::string& peerID, Response response) override {
        return state_.beginLocalResponse(invitationID, peerID, response);
    }
    bool recordLocalResponseDelivered(const std::string& invitationID, const std::string& peerID, Response response) override {
        return state_.recordLocalResponseDelivered(invitationID, peerID, response);
    }
    bool recordRemoteAcceptance(const std::string& invitationID, const std::string& peerID) override {
        return state_.recordRemoteAcceptance(invitationID, peerID);
    }
    bool recordRemoteRejection(const std::string& invitationID, const std::string& peerID) override {
        return state_.recordRemoteRejection(invitationID, peerID);
    }
    void cancelIncomingInvitation(const std::string& invitationID, const std::string& peerID) override {
        state_.cancelIncomingInvitation(invitationID, peerID);
    }
    bool recordOutgoingInvitation(const std::string& id, const std::string& peerID) override {
        return state_.recordOutgoingInvitation(id, peerID);
    }
    void resetPendingInvitations() override { state_.resetPendingInvitations(); }

private:
    // Held by value, so the records end with the adapter. No lock is added here: the controller
    // keeps its calls on the main queue.
    WexUI::HostSwapPairingExchangeState state_;
};

} // namespace Wexlo
