#pragma once

// This computer's own Bluetooth controller, as the classic client sees it:
// its address (with the last good one kept in the app-group defaults under
// "_storedCachedHostBluetoothAddress" for when the controller gives none) and
// whether a device is connected to it now.
//
// GUARANTEES
// - retrieveLocalAddress() and isDeviceConnected() run on the caller's thread
//   and never fail; a missing controller, a missing or zero or malformed
//   address is logged and answered from the cached address.
// - update() stores and caches a good address and publishes it on the main
//   queue; published values (localAddress, isBluetoothPoweredOn) change only
//   there, and their publishers deliver there.
// - isBluetoothPoweredOn follows the controller's Powered property.
// - The controller is looked up at every call, so one that appears later is
//   found (platform::bluetooth::classic answers from BlueZ's live objects).
//
// There is no process-wide main queue in the dispatch layer yet: the queue
// that stands for it is passed in.
//
//   auto host = BluetoothHost::make(bluetooth, groupDefaults, mainQueue);
//   host->update();
//   host->retrieveLocalAddress();

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <memory>
#include <optional>

namespace platform::bluetooth::classic {
class ClassicBluetooth;
}
namespace platform::defaults {
class Defaults;
}

namespace WexClassic {

class BluetoothHost : public std::enable_shared_from_this<BluetoothHost> {
public:
    static constexpr const char* storedAddressKey = "_storedCachedHostBluetoothAddress";

    // The process's host: BlueZ on the system bus, the app-group defaults and
    // `mainQueue` (the first call's queue is kept).
    static std::shared_ptr<BluetoothHost> shared(const platform::dispatch::DispatchQueue& mainQueue);

    // Reads the stored address once, now.
    static std::shared_ptr<BluetoothHost> make(std::shared_ptr<platform::bluetooth::classic::ClassicBluetooth> bluetooth,
                                               platform::defaults::Defaults& defaults,
                                               platform::dispatch::DispatchQueue mainQueue);
    ~BluetoothHost();

    std::optional<WexFoundation::WCBluetoothAddress> retrieveLocalAddress();
    // False for a device BlueZ does not know.
    bool isDeviceConnected(const WexFoundation::WCBluetoothAddress& address);
    void update();
    // Only logs.
    void invalidate();

    // Read on the main queue.
    bool isBluetoothPoweredOn() const;
    std::optional<WexFoundation::WCBluetoothAddress> localAddress() const;
    WexFoundation::Publisher<bool> isBluetoothPoweredOnChanges() const { return poweredSubject_; }
    WexFoundation::Publisher<std::optional<WexFoundation::WCBluetoothAddress>> localAddressChanges() const {
        return addressSubject_;
    }

private:
    BluetoothHost(std::shared_ptr<platform::bluetooth::classic::ClassicBluetooth> bluetooth,
                  platform::defaults::Defaults& defaults, platform::dispatch::DispatchQueue mainQueue);
    void followPower();
    void publishPowered(bool powered);

    WexFoundation::DiskLog logger_;
    std::shared_ptr<platform::bluetooth::classic::ClassicBluetooth> bluetooth_;
    platform::defaults::Defaults& defaults_;
    platform::dispatch::DispatchQueue mainQueue_;

    mutable WexBase::UnfairLock lock_;
    std::optional<WexFoundation::WCBluetoothAddress> cachedLocalAddress_ WEX_GUARDED_BY(lock_);
    // Main queue only.
    bool isBluetoothPoweredOn_ = false;
    std::optional<WexFoundation::WCBluetoothAddress> localAddress_;
    WexFoundation::Subject<bool> poweredSubject_;
    WexFoundation::Subject<std::optional<WexFoundation::WCBluetoothAddress>> addressSubject_;
    WexBase::Cancellable controllerObservation_;
};

} // namespace WexClassic
