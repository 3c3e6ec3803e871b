#pragma once

// The peripherals this computer can hand over, for its paired computers, and
// theirs for it. Sent on the channel: a deviceSnapshot when a peer's
// connection opens, then a deviceEvent each time one is added, changes (what
// a peer shows of it: name, batteries ...) or goes. Received ones are kept
// in the live devices store as the peer's remote devices (feed nearbyHost,
// source nearbyHost with the peer's host id).
//
// Shared: this computer's own (never another computer's) connected
// headsets and accessories with a Bluetooth address. A headset travels as
// an accessory, the snapshot's nearest kind.
//
// GUARANTEES
// - A peer speaks only for its own peripherals: a snapshot or event of a
//   computer record, or removing a device another peer shows, is dropped.
//   A snapshot replaces what the peer showed before.
// - A peer's remote devices stay while it sleeps or is away (shown as
//   possibly outdated); they go when it says so, when forget() names it,
//   and at invalidate().
// - Sends run in order on a queue of the exchange's own, never while a
//   lock is held; received() and peerConnected() are the channel's
//   callbacks; the rest from any thread.
//
//   HostSwapDeviceExchange devices(channel, {.store = store, .hostDeviceID = id});
//   devices.activate();
//   channel.onPeerConnected = [&](const auto& peer) { devices.peerConnected(peer); };
//   channel.onMessage = [&](const auto& peer, const auto& message) { devices.received(peer, message); };

#include "WexUI/HostSwap/HostSwapChannelMessage.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {
class LiveDevicesStore;
}

namespace WexUI {

class HostSwapChannel;

class HostSwapDeviceExchange {
public:
    struct Options {
        // Required: the live devices, read for what is shared and written
        // with the peers' remote devices.
        std::shared_ptr<WexCore::LiveDevicesStore> store{};
        // Required: the host id this computer's peers know it by.
        std::function<std::string()> hostDeviceID{};
    };

    // Whether this computer hands the device over to its peers.
    static bool isShared(const WexFoundation::Device& device);
    // What the peers are sent of a shared device; none for another one.
    static std::optional<WexCore::HostSwapDeviceRepresentation> representation(const WexFoundation::Device& device,
                                                                               const std::string& hostDeviceID);

    // The channel must outlive the exchange.
    HostSwapDeviceExchange(HostSwapChannel& channel, Options options);
    ~HostSwapDeviceExchange();
    HostSwapDeviceExchange(const HostSwapDeviceExchange&) = delete;
    HostSwapDeviceExchange& operator=(const HostSwapDeviceExchange&) = delete;

    // Follows the store's changes from now on.
    void activate();
    // Stops following, waits for the sends and takes every peer's remote
    // devices out of the store.
    void invalidate();

    void peerConnected(const std::string& peerID);
    void received(const std::string& peerID, const HostSwapChannelMessage& message);
    // Takes the peer's remote devices out of the store (no longer paired).
    void forget(const std::string& peerID);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace WexUI
