#pragma once

// The face of the LE battery reader that the mobile devices controller holds:
// one read of a phone's LE data, bounded by the configuration's scan limit,
// and invalidation. The reader over BlueZ implements it; tests use the
// scripted reader of the client's test support.
//
// CONTRACT
// - configuration() starts as MobileDevicesControllerConfiguration::defaultValue();
//   setConfiguration() replaces it as a whole (the controller does so on
//   activation). Both take the reader's own lock; any thread.
// - fetchData() blocks its caller until the read ends; a read for an address
//   whose read is already running joins it. It throws the read's error.
// - invalidate() stops a running scan, cancels pending reads and forgets the
//   peripheral state; it never fails.

#include "mobile-device-client/Controller/MobileDevicesControllerConfiguration.hpp"
#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/UUID.hpp"

#include <optional>

namespace WexIMDClient {

class MobileDeviceBLEController {
public:
    virtual ~MobileDeviceBLEController() = default;

    MobileDevicesControllerConfiguration configuration() const {
        WexBase::UnfairLockGuard guard(configurationLock_);
        return configuration_;
    }
    void setConfiguration(const MobileDevicesControllerConfiguration& configuration) {
        WexBase::UnfairLockGuard guard(configurationLock_);
        configuration_ = configuration;
    }

    virtual MobileDeviceBLEData fetchData(const WexFoundation::WCBluetoothAddress& address,
                                          const std::optional<WexBase::UUID>& peripheralIdentifier) = 0;
    virtual void invalidate() = 0;

private:
    mutable WexBase::UnfairLock configurationLock_;
    MobileDevicesControllerConfiguration configuration_ WEX_GUARDED_BY(configurationLock_) =
        MobileDevicesControllerConfiguration::defaultValue();
};

} // namespace WexIMDClient
