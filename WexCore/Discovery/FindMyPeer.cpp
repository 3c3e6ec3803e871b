#include "WexCore/Discovery/FindMyPeer.hpp"

#include "WexCore/Discovery/WexCentralManager.hpp"

#include <algorithm>

namespace WexCore {

std::optional<FindMyPeer> FindMyPeer::make(const platform::bluetooth::le::FindMyPeripheral& peripheral,
                                           const WexCentralManager* centralManager) {
    if (centralManager == nullptr) return std::nullopt;
    auto address = centralManager->fetchAddressForPeripheral(peripheral.identifier);
    if (!address) {
        // The platform record carries the address the platform reported; an
        // all-zero one stands for none.
        const auto& bytes = peripheral.address.address.bytes();
        if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte == 0; })) return std::nullopt;
        address = WexBase::Data(bytes.begin(), bytes.end());
    }
    FindMyPeer peer;
    peer.id = peripheral.identifier;
    peer.address = WexFoundation::WCBluetoothAddress(*address);
    peer.name = peripheral.name;
    peer.partIdentifier = peripheral.partIdentifier;
    peer.beaconIdentifier = peripheral.beaconIdentifier;
    peer.userIdentifier = peripheral.userIdentifier;
    peer.serialNumber = peripheral.serialNumber;
    for (const auto& member : peripheral.groupMembers) peer.peerIdentifiers.push_back(member.uuidString());
    return peer;
}

} // namespace WexCore
