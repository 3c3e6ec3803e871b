#include "platform/bluetooth/classic/LazyBluezClient.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"

namespace platform::bluetooth::classic {

std::shared_ptr<BluezObjectManager> LazyBluezClient::get() {
    WexBase::UnfairLockGuard lock(lock_);
    if (!bluez_) {
        try {
            bluez_ = BluezObjectManager::connect();
        } catch (const BluetoothError&) {
            return nullptr; // no system bus now; the next call tries again
        }
    }
    return bluez_;
}

} // namespace platform::bluetooth::classic
