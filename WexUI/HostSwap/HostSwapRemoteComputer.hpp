#pragma once

// One of the user's other computers as this one shows it (the tray, the
// picker): its destination (name, last host state, Wake-on-LAN addresses),
// whether it is connected and awake, and its peripherals with their
// batteries as it last told them.
//
//   for (const auto& computer : HostSwapRemoteComputer::list(destinations, channel.connectedPeers(), store)) show(computer);

#include "WexCore/HostSwap/HostSwapDestination.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <string>
#include <vector>

namespace WexCore {
class LiveDevicesStore;
}

namespace WexUI {

struct HostSwapRemoteComputer {
    enum class State { awake, sleeping, notConnected };

    WexCore::HostSwapDestination destination;
    State state = State::notConnected;
    // In name order, then id.
    std::vector<WexFoundation::Device> devices;

    const std::string& id() const { return destination.id(); }
    // The name the computer gave itself.
    std::string name() const;
    // What it shows may be outdated: it sleeps or is not connected.
    bool isOutdated() const { return state != State::awake; }

    // The destinations in their order, each with its state (one that said it
    // goes to sleep is sleeping, else one without a connection is not
    // connected) and the store's remote devices it shows.
    static std::vector<HostSwapRemoteComputer> list(const std::vector<WexCore::HostSwapDestination>& destinations,
                                                    const std::vector<std::string>& connectedPeers,
                                                    const WexCore::LiveDevicesStore& store);

    friend bool operator==(const HostSwapRemoteComputer&, const HostSwapRemoteComputer&) = default;
};

} // namespace WexUI
