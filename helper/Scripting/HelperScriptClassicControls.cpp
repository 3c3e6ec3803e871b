/*
 * Passes the script commands' classic calls on to the client, taking a strong pointer only for the
 * length of each call. An ended client shows in two ways: reading or setting a listening mode
 * throws, while the cycle look-up hands back the mode it was given and connecting reports false.
 */
#include "helper/Scripting/HelperScriptClassicControls.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"

namespace WexloHelper {

using namespace WexFoundation;

// The returned pointer keeps the client alive while the caller uses it, even if its owner lets go
// meanwhile.
std::shared_ptr<WexClassic::BluetoothClassicClient> HelperScriptClassicControls::client() const {
    auto client = client_.lock();
    if (!client) throw WexBase::Error("The Bluetooth classic client has ended.");
    return client;
}

ListeningMode HelperScriptClassicControls::fetchCurrentListeningMode(const WCBluetoothAddress& address) {
    const auto classic = client();
    const auto device = classic->classicDevice(address);
    if (!device) throw WexBase::Error("The Bluetooth headset is unavailable.");
    return classic->fetchCurrentListeningMode(*device);
}

void HelperScriptClassicControls::setListeningMode(const WCBluetoothAddress& address, ListeningMode mode) {
    client()->setListeningMode(address, mode);
}

ListeningMode HelperScriptClassicControls::nextListeningModeInCycle(const WCBluetoothAddress& address,
                                                                    ListeningMode mode) const {
    const auto classic = client_.lock();
    const auto device = classic ? classic->classicDevice(address) : std::nullopt;
    // An unknown device or an ended client leaves the mode unchanged, so the caller gets a usable
    // value and no error.
    return device ? device->nextListeningModeInCycle(mode) : mode;
}

void HelperScriptClassicControls::connect(const WCBluetoothAddress& address, double timeout, std::function<void(bool)> done) {
    const auto classic = client_.lock();
    // Here the callback runs before connect returns, so callers must be ready for an immediate
    // answer.
    if (!classic) return done(false);
    classic->connectToDevice(address, timeout, std::move(done));
}

} // namespace WexloHelper
