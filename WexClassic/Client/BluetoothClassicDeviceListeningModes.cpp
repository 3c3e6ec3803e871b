// The listening-mode operations of a device value, through the classic client.

#include "WexClassic/Client/BluetoothClassicClient.hpp"

namespace WexClassic {

using WexFoundation::ListeningMode;

void BluetoothClassicDevice::setActiveListeningMode(ListeningMode mode, BluetoothClassicClient& client) const {
    client.setListeningMode(address, mode);
}

ListeningMode BluetoothClassicDevice::fetchActiveListeningMode(BluetoothClassicClient& client) const {
    try {
        return client.fetchCurrentListeningMode(*this);
    } catch (const std::exception&) {
        // The last mode the service reported stands in for an unreachable headset.
        return headsetState.listeningMode;
    }
}

ListeningMode BluetoothClassicDevice::cycleListeningModes(BluetoothClassicClient& client) const {
    return client.cycleListeningModes(*this);
}

} // namespace WexClassic
