/*
 * Tells peers the state of this computer and records theirs. A fresh payload is built from the
 * options and the provider, then sent to one peer when it connects or to all connected peers on a
 * change. In the other direction, a host state is checked against its sender, stored as a
 * destination and then announced through the optional callback. The class keeps no record of what
 * it sent.
 */
#include "WexUI/HostSwap/HostSwapHostStateExchange.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexCore/HostSwap/HostSwapDestinationStore.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

namespace WexUI {

namespace {

const WexFoundation::DiskLog& hostStateLogger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("HostState");
    return log;
}

} // namespace

HostSwapHostStateExchange::HostSwapHostStateExchange(HostSwapChannel& channel, const WexCore::HostSwapHostStateProvider& hostState,
                                                     WexCore::HostSwapDestinationStore& destinations, Options options)
    : channel_(channel), hostState_(hostState), destinations_(destinations), options_(std::move(options)) {}

// None when no representation can be made of the host device, in which case the callers send
// nothing. A wake state passed in wins over the provider's, so a coming sleep can be told before
// the provider reports it.
std::optional<WexCore::HostSwapTransportPayload> HostSwapHostStateExchange::payload(
    std::optional<WexCore::HostSwapHostWakeState> wakeState) const {
    const auto host = options_.hostDevice();
    auto device = WexCore::HostSwapDeviceRepresentation::make(host, host.id, options_.displayName());
    if (!device) return std::nullopt;
    // Its peers know this computer by its host id.
    device->id = hostState_.currentHostDeviceID();
    return WexCore::HostSwapTransportPayload::hostState(
        std::move(*device), {wakeState.value_or(hostState_.currentWakeState()), hostState_.currentWakeOnLANAddresses()});
}

void HostSwapHostStateExchange::peerConnected(const std::string& peerID) {
    if (auto state = payload(std::nullopt)) (void)channel_.send(peerID, HostSwapChannelMessage::Type::payload, std::move(*state));
}

void HostSwapHostStateExchange::hostStateChanged(std::optional<WexCore::HostSwapHostWakeState> wakeState) {
    // Built once, so every peer in the loop gets the same state.
    const auto state = payload(wakeState);
    if (!state) return;
    for (const auto& peer : channel_.connectedPeers()) (void)channel_.send(peer, HostSwapChannelMessage::Type::payload, *state);
}

void HostSwapHostStateExchange::received(const std::string& peerID, const HostSwapChannelMessage& message) {
    if (!message.payload) return;
    const auto* hostState = std::get_if<WexCore::HostSwapTransportPayload::HostState>(&message.payload->value());
    if (!hostState) return;
    // The id ties the record to the connection it came in on: a state from peer A naming B is
    // dropped, as is one of a peripheral.
    if (hostState->device.id != peerID || hostState->device.kind != WexCore::HostSwapDeviceRepresentation::Kind::mac) {
        hostStateLogger().warningLog("Dropped a host state from " + peerID + " that is not its own");
        return;
    }
    // Stored before the callback runs, so a listener that looks up the peer finds the new state.
    destinations_.addOrUpdate({hostState->device.makeRemoteDevice(peerID, {}), hostState->state});
    hostStateLogger().log("Host state of " + peerID + ": " + hostState->state.description());
    if (options_.destinationChanged) options_.destinationChanged(peerID);
}

} // namespace WexUI
