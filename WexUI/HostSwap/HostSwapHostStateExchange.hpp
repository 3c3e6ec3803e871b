#pragma once

// This computer's host state (its record, wake state and Wake-on-LAN
// addresses) for its paired computers, and theirs for it: sent on the
// channel as a hostState payload when a peer's connection opens and
// whenever the state changes; a peer's own hostState becomes its
// destination in the destination store.
//
// GUARANTEES
// - A hostState counts only when its record is the sending computer's own
//   (its id is the peer's host id, its kind a computer): a paired computer
//   cannot speak for another. Anything else is logged and dropped.
// - peerConnected() and received() are the channel's callbacks (its queue);
//   hostStateChanged() may be called from any thread.
//
//   HostSwapHostStateExchange exchange(channel, hostState, destinations, {.hostDevice = device, .displayName = name});
//   channel.onPeerConnected = [&](const auto& peer) { exchange.peerConnected(peer); };
//   channel.onMessage = [&](const auto& peer, const auto& message) { exchange.received(peer, message); };

#include "WexUI/HostSwap/HostSwapChannelMessage.hpp"
#include "WexCore/HostSwap/HostSwapHostWakeState.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <functional>
#include <optional>
#include <string>

namespace WexCore {
class HostSwapDestinationStore;
class HostSwapHostStateProvider;
} // namespace WexCore

namespace WexUI {

class HostSwapChannel;

class HostSwapHostStateExchange {
public:
    struct Options {
        // This computer's device record (kind host); required.
        std::function<WexFoundation::Device()> hostDevice{};
        // Its name as its peers show it; required.
        std::function<std::string()> displayName{};
        // A peer's destination was stored (its id); on the channel's queue.
        std::function<void(const std::string& peerID)> destinationChanged{};
    };

    // The channel, the provider and the store must outlive the exchange.
    HostSwapHostStateExchange(HostSwapChannel& channel, const WexCore::HostSwapHostStateProvider& hostState,
                              WexCore::HostSwapDestinationStore& destinations, Options options);

    void peerConnected(const std::string& peerID);
    void received(const std::string& peerID, const HostSwapChannelMessage& message);
    // Sends the host state to every connected peer, with this wake state in
    // place of the provider's when given (about to sleep).
    void hostStateChanged(std::optional<WexCore::HostSwapHostWakeState> wakeState = std::nullopt);

private:
    std::optional<WexCore::HostSwapTransportPayload> payload(std::optional<WexCore::HostSwapHostWakeState> wakeState) const;

    HostSwapChannel& channel_;
    const WexCore::HostSwapHostStateProvider& hostState_;
    WexCore::HostSwapDestinationStore& destinations_;
    Options options_;
};

} // namespace WexUI
