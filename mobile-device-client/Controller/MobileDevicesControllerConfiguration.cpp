/*
 * Builds the three presets as function-local statics, created on the first call and handed out by
 * const reference from then on. A caller that wants a variation takes a copy through updated(), so
 * the shared presets stay as they are.
 */
#include "mobile-device-client/Controller/MobileDevicesControllerConfiguration.hpp"

namespace WexIMDClient {

const MobileDevicesControllerConfiguration& MobileDevicesControllerConfiguration::defaultValue() {
    static const MobileDevicesControllerConfiguration value{
        .backgroundTaskInterval = 30,
        .tolerance = 15,
        .fullRefreshInterval = 120,
        .batteryRefreshInterval = 30,
        .companionRefreshInterval = 120,
        .poweredCompanionRefreshInterval = 30,
        .minimumCompanionBatteryStaleInterval = 2700,
        .minDisconnectionTimeForConnectionTriggeredRefresh = 60,
        .bluetoothScanTimeoutInSeconds = 20,
    };
    return value;
}

// The refresh intervals are twice those of defaultValue(), while the Bluetooth scan limit is
// halved from 20 to 10 seconds. The stale interval of 2700 is the same in both.
const MobileDevicesControllerConfiguration& MobileDevicesControllerConfiguration::powerSaving() {
    static const MobileDevicesControllerConfiguration value{
        .backgroundTaskInterval = 60,
        .tolerance = 60,
        .fullRefreshInterval = 240,
        .batteryRefreshInterval = 60,
        .companionRefreshInterval = 240,
        .poweredCompanionRefreshInterval = 60,
        .minimumCompanionBatteryStaleInterval = 2700,
        .minDisconnectionTimeForConnectionTriggeredRefresh = 90,
        .bluetoothScanTimeoutInSeconds = 10,
    };
    return value;
}

// With an interval of 0 an elapsed time of 0 already passes the >= checks, so each pass turns into
// a full refresh. Removal of unreached devices still follows the struct's default of 3600 seconds.
const MobileDevicesControllerConfiguration& MobileDevicesControllerConfiguration::burnEverythingToTheGround() {
    static const MobileDevicesControllerConfiguration value{
        .backgroundTaskInterval = 10,
        .tolerance = 4,
        .fullRefreshInterval = 0,
        .batteryRefreshInterval = 0,
        .companionRefreshInterval = 0,
        .poweredCompanionRefreshInterval = 0,
        .minimumCompanionBatteryStaleInterval = 0,
        .minDisconnectionTimeForConnectionTriggeredRefresh = 0,
        .throttlingDisabled = true,
        .bluetoothScanTimeoutInSeconds = 50,
        .bluetoothScanAllServices = true,
    };
    return value;
}

} // namespace WexIMDClient
