#pragma once

// The connections between this computer and its paired computers on the
// local network, over which Host Swap's messages travel
// (HostSwapChannelMessage.hpp: every frame sealed under the sender's key).
//
// Discovery: announces "_wexlo-hostswap._tcp" (the pairing manager's type)
// with the pairing TXT plus "r" = "channel" and the port of its own
// listener, and browses the same type. Of two paired computers the one with
// the smaller host id connects; the other only accepts. A connection opens
// with a sealed "hello" each way, and is the peer's once the hello opened
// under that peer's key; a later connection of the same peer replaces it.
//
// The connections are HostSwapConnectionLayer's. Refused, the connection
// closed and logged once with the other end's address (HostSwapRefusalLog),
// with nothing reported: a frame no paired computer's key opens (an
// unpaired computer, another key, a tampered frame), one naming another
// sender or receiver than its key and connection, a replayed or stale one
// (HostSwapReplayGuard), an oversize or malformed frame, anything before
// the hello or a second hello, a connection that does not say who it is.
//
// GUARANTEES
// - Callbacks are copied at activate() and run one at a time on the
//   channel's own queue; send() may be called from any thread.
// - Time-outs on the clock of Options: connect 5 s, the hello 10 s, 60 s
//   without a frame (each side pings every 20 s); a closed connection to an
//   announced peer is dialled again after 5 s, and announced peers not
//   connected are looked at again every 15 s (a key paired meanwhile).
// - Inbound connections: 4 per address and 16 in all; a new one over a
//   limit displaces the oldest one there not yet open (refused when all
//   are open), so connections held open and silent never keep a paired
//   computer out, and a flood never uses up the descriptors.
// - While active, accepting never stops (out of descriptors it pauses);
//   when this computer cannot listen at all, its announcement is withdrawn
//   and Options::listeningFailed is called.
// - invalidate() and the destructor stop announcing, browsing, listening
//   and every connection and join the channel's threads; no callback runs
//   after invalidate() returns (unless called from a callback).
//
//   HostSwapChannel channel(keys, hostState, {.registry = registry, .displayName = name});
//   channel.onMessage = [](const std::string& peer, const HostSwapChannelMessage& m) { use(m); };
//   channel.activate();
//   channel.send(peerID, HostSwapChannelMessage::Type::payload, payload);

#include "WexUI/HostSwap/HostSwapChannelMessage.hpp"
#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"
#include "platform/dispatch/Clock.hpp"
#include "WexBase/Date.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::mdns {
class ServiceRegistry;
}
namespace WexCore {
class HostSwapEncryptionProvider;
class HostSwapHostStateProvider;
} // namespace WexCore

namespace WexUI {

class HostSwapChannel {
public:
    struct Options {
        std::shared_ptr<platform::mdns::ServiceRegistry> registry; // required
        // Default: Clock::steady().
        std::optional<platform::dispatch::Clock> clock{};
        std::string serviceType = "_wexlo-hostswap._tcp";
        // This computer's display name for its announcement; required.
        std::function<std::string()> displayName{};
        // The wall clock of the messages' timestamps; default Date::now.
        std::function<WexBase::Date()> now{};
        WexCore::HostSwapPairingPeer::Sources peerSources{};
        // Called on the channel's queue when it cannot listen (the
        // announcement withdrawn), with the error; for the user to hear.
        std::function<void(const std::string& error)> listeningFailed{};
    };

    // Both providers must outlive the channel; the key provider is used on
    // the channel's queue, the host state read on the thread of activate().
    HostSwapChannel(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState,
                    Options options);
    ~HostSwapChannel();
    HostSwapChannel(const HostSwapChannel&) = delete;
    HostSwapChannel& operator=(const HostSwapChannel&) = delete;

    std::function<void(const std::string& peerID)> onPeerConnected;
    std::function<void(const std::string& peerID)> onPeerDisconnected;
    // A hello or ping never arrives here.
    std::function<void(const std::string& peerID, const HostSwapChannelMessage&)> onMessage;

    void activate();
    void invalidate();

    // Seals and sends a message to a connected peer; false when it is not
    // connected or no key can seal it.
    bool send(const std::string& peerID, HostSwapChannelMessage::Type type,
              std::optional<WexCore::HostSwapTransportPayload> payload = std::nullopt);
    // The same for one step of a transfer.
    bool send(const std::string& peerID, const HostSwapTransferMessage& transfer);
    std::vector<std::string> connectedPeers() const;
    // The listener's port while active (tests, diagnostics); 0 otherwise.
    std::uint16_t port() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace WexUI
