#pragma once

// Finds the user's other computers on the local network and runs one
// pairing with another, over HostSwapPairingHandshake: nothing pairs before
// both users accepted the same six-digit code.
//
// Discovery: publishes "_wexlo-hostswap._tcp" with TXT "v=1" and the peer
// record's keys ("b", "i", "n", "m", "c"/"cs") and the port of a dual-stack
// TCP listener; browses the same type and reports each other computer once
// its TXT checks out (our own instance and our own host id are dropped).
// Transport: frames of HostSwapPairingMessage.hpp, each acknowledged.
//
// The exchange, A inviting B:
//   A sendInvitation(B) → the handshake runs → both: onVerificationCode
//   B onInvitationReceived (present) → Accept: a plain acceptance (no key)
//     goes to A; its delivery is reported to B (onLocalResponseDelivered).
//   A onInvitationReceived (the same invitation: the confirmation round) →
//     Accept → A seals its record and sends it; B opens it (storing A's key)
//     and answers with its own sealed record; A opens that (storing B's key).
//   A completes on onRemoteAcceptance, B on onLocalResponseDelivered of its record.
//   A Deny on either side is the other side's onRemoteRejection.
//
// GUARANTEES
// - Callbacks are copied at activate() and run one at a time on the
//   manager's own queue; a reply function may be called from any thread.
// - Time-outs on the clock of Options: connect 5 s, handshake 10 s, an
//   answer (the user's or the other side's) 120 s, anything else 30 s
//   without traffic; each ends the exchange with onMessageDeliveryFailure.
// - Connections are HostSwapConnectionLayer's: at most 4 inbound from one
//   address (64 in all); over a limit, the oldest one there that has not
//   sent its invitation gives way to the new one, so silent connections
//   never keep a peer out, and a flood never uses up the descriptors. One
//   pending invitation per peer and address, the latest: a claimed id is
//   only a name until the code is compared, so an earlier claimant gives
//   way. Any refused frame closes its connection, logged with its address.
// - Before onTransportFailure the manager stops publishing, browsing and
//   every connection; activate() after it starts afresh. invalidate() and the
//   destructor always stop, any number of times; no callback runs after
//   invalidate() returns (unless called from a callback).
// - The key provider and host-state provider must outlive the manager. The
//   host state and display name are read on the thread that calls
//   activate(); the key provider is used on the manager's queue.
//
//   HostSwapPairingManager manager(keys, hostState, {.registry = registry, .displayName = name});
//   manager.onPeerFound = [](const auto& peer) { show(peer); };
//   manager.activate();
//   const std::string id = manager.sendInvitation(peer);

#include "WexUI/HostSwap/HostSwapPairingLocalResponse.hpp"
#include "WexUI/HostSwap/HostSwapPairingTransportFailure.hpp"
#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"
#include "platform/dispatch/Clock.hpp"
#include "WexBase/Error.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::mdns {
class ServiceRegistry;
}
namespace WexCore {
class HostSwapEncryptionProvider;
class HostSwapHostStateProvider;
} // namespace WexCore

namespace WexUI {

class HostSwapPairingManager {
public:
    static constexpr const char* kServiceType = "_wexlo-hostswap._tcp";

    struct Options {
        std::shared_ptr<platform::mdns::ServiceRegistry> registry; // required
        // Default: Clock::steady().
        std::optional<platform::dispatch::Clock> clock{};
        std::string serviceType = kServiceType;
        // This computer's display name for its peer record; required.
        std::function<std::string()> displayName{};
        WexCore::HostSwapPairingPeer::Sources peerSources{};
    };
    using Reply = std::function<void(HostSwapPairingLocalResponse)>;

    HostSwapPairingManager(WexCore::HostSwapEncryptionProvider& keyProvider,
                           const WexCore::HostSwapHostStateProvider& hostStateProvider, Options options);
    ~HostSwapPairingManager();
    HostSwapPairingManager(const HostSwapPairingManager&) = delete;
    HostSwapPairingManager& operator=(const HostSwapPairingManager&) = delete;

    std::function<void(const WexCore::HostSwapPairingPeer&)> onPeerFound;
    std::function<void(const std::string& peerID)> onPeerLost;
    std::function<void(const std::string& invitationID, const WexCore::HostSwapPairingPeer&, Reply)> onInvitationReceived;
    std::function<void(const std::string& invitationID, const WexCore::HostSwapPairingPeer&)> onRemoteAcceptance;
    std::function<void(const std::string& invitationID, const WexCore::HostSwapPairingPeer&)> onRemoteRejection;
    std::function<void(const std::string& invitationID, const WexCore::HostSwapPairingPeer&, HostSwapPairingLocalResponse)>
        onLocalResponseDelivered;
    std::function<void(const HostSwapPairingTransportFailure&)> onTransportFailure;
    // The peer's id, the invitation's id, the error.
    std::function<void(const std::string& peerID, const std::string& invitationID, const WexBase::Error&)> onMessageDeliveryFailure;
    // The code to show this computer's user, for the invitation and its peer.
    std::function<void(const std::string& invitationID, const std::string& peerID, const std::string& code)> onVerificationCode;

    // Starts discovery (once until invalidated or failed).
    void activate();
    void invalidate(const std::optional<std::string>& reason = std::nullopt);
    // Starts an invitation to a peer found by discovery and returns its id at
    // once. Throws WexBase::Error when inactive or the peer is not known.
    std::string sendInvitation(const WexCore::HostSwapPairingPeer& peer);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace WexUI
