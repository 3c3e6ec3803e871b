/*
 * Finishes all three calls on one link before starting the next, in the caller's order; the stop
 * token goes only to unhide, so the loop itself does not check it.
 */
#include "audio/ZorPods/OwnershipSequence.hpp"

namespace WexAudio {

void runOwnershipSequence(BTAudioHALClient& hal, const std::vector<BTAudioHALClient::ConnectionType>& connections,
                          bool ownershipHijack, const WexFoundation::WCBluetoothAddress& address,
                          bool waitForResponse, std::stop_token stop) {
    for (const auto connection : connections) {
        hal.sendOwnership(address, connection, true);
        hal.sendHijack(address, connection, ownershipHijack);
        hal.unhide(address, connection, waitForResponse, stop);
    }
}

} // namespace WexAudio
