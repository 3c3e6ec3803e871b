#pragma once

// The discovery and messaging service that MacDevicePairingController
// drives: WexUI's HostSwapPairingManager in the application
// (HostSwapMacPairingManager), a scripted one in tests.
//
// GUARANTEES (what the controller relies on)
// - The callbacks given at creation may run on any thread, also after the
//   controller has gone; the controller posts each to its main queue.
// - invalidate() stops discovery and every exchange; activate() after it or
//   after a transport failure starts afresh.
// - sendInvitation() answers the invitation's id at once or throws.

#include "WexUI/HostSwap/HostSwapPairingLocalResponse.hpp"
#include "WexUI/HostSwap/HostSwapPairingTransportFailure.hpp"
#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"

#include "WexBase/Error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexCore {
class HostSwapHostStateProvider;
}

namespace Wexlo {

class MacPairingManager {
public:
    using Peer = WexCore::HostSwapPairingPeer;
    using Response = WexUI::HostSwapPairingLocalResponse;
    using Reply = std::function<void(Response)>;

    // The manager's events, in the order the controller sets them.
    struct Callbacks {
        std::function<void(const Peer&)> onPeerFound;
        std::function<void(const std::string& peerID)> onPeerLost;
        std::function<void(const std::string& invitationID, const Peer&, Reply)> onInvitationReceived;
        std::function<void(const std::string& invitationID, const Peer&)> onRemoteAcceptance;
        std::function<void(const std::string& invitationID, const Peer&)> onRemoteRejection;
        std::function<void(const std::string& invitationID, const Peer&, Response)> onLocalResponseDelivered;
        std::function<void(const WexUI::HostSwapPairingTransportFailure&)> onTransportFailure;
        // The peer's id, a second value the controller ignores, the error.
        std::function<void(const std::string& peerID, const std::string& other, const WexBase::Error&)> onMessageDeliveryFailure;
        // The code both users compare before they accept.
        std::function<void(const std::string& invitationID, const std::string& peerID, const std::string& code)> onVerificationCode;
    };

    // Makes the manager over this computer's host state (which outlives it).
    using Maker = std::function<std::unique_ptr<MacPairingManager>(const WexCore::HostSwapHostStateProvider&, Callbacks)>;

    virtual ~MacPairingManager() = default;
    virtual void activate() = 0;
    virtual void invalidate(const std::optional<std::string>& reason) = 0;
    // Throws WexBase::Error (or another exception) when the invitation cannot start.
    virtual std::string sendInvitation(const Peer& peer) = 0;
};

} // namespace Wexlo
