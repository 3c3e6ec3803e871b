/*
 * Builds the rows for the user's other computers by joining destinations, connected peer ids and
 * the store's devices on the host id. The devices are grouped by host first, then the destinations
 * are walked in order, so a host without a destination yields no row.
 */
#include "WexUI/HostSwap/HostSwapRemoteComputer.hpp"

#include "WexCore/Feeds/LiveDevicesStore.hpp"

#include <algorithm>
#include <map>
#include <tuple>

namespace WexUI {

std::string HostSwapRemoteComputer::name() const {
    // Falls back only when no name is set; a name set to an empty string is returned as is.
    return destination.remoteHostDevice.name.value_or(destination.remoteHostDevice.marketingName);
}

std::vector<HostSwapRemoteComputer> HostSwapRemoteComputer::list(const std::vector<WexCore::HostSwapDestination>& destinations,
                                                                 const std::vector<std::string>& connectedPeers,
                                                                 const WexCore::LiveDevicesStore& store) {
    std::map<std::string, std::vector<WexFoundation::Device>> byHost;
    for (auto& entry : store.feedDevices()) {
        if (entry.feed != WexCore::DeviceFeedKind::nearbyHost) continue;
        if (const auto* host = std::get_if<WexFoundation::DeviceSource::NearbyHost>(&entry.device.source.value()))
            byHost[host->hostID].push_back(std::move(entry.device));
    }
    std::vector<HostSwapRemoteComputer> computers;
    for (const auto& destination : destinations) {
        HostSwapRemoteComputer computer{.destination = destination};
        const bool connected = std::find(connectedPeers.begin(), connectedPeers.end(), destination.id()) != connectedPeers.end();
        // One that said it goes to sleep is sleeping, whether or not its connection has closed since.
        computer.state = destination.isSleeping() ? State::sleeping : connected ? State::awake : State::notConnected;
        // Moves the group out, so a second destination with the same id would get no devices.
        if (auto found = byHost.find(destination.id()); found != byHost.end()) computer.devices = std::move(found->second);
        // Devices without a name sort first. The id settles equal names, so the same devices
        // compare equal whatever order the store gave them in.
        std::sort(computer.devices.begin(), computer.devices.end(), [](const auto& a, const auto& b) {
            return std::tie(a.name, a.id) < std::tie(b.name, b.id);
        });
        computers.push_back(std::move(computer));
    }
    return computers;
}

} // namespace WexUI
