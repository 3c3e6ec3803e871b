#pragma once

// The tuning of the mobile devices controller: how often the background
// refresh runs, how far apart full, battery and companion refreshes must be,
// when a reconnection triggers a refresh, how Bluetooth LE is used and when
// an unreached device is dropped. A plain value with three presets; not
// stored anywhere.
//
//   auto configuration = MobileDevicesControllerConfiguration::powerSaving()
//       .updated([](auto& c) { c.bluetoothEnabled = false; });

#include <functional>

namespace WexIMDClient {

struct MobileDevicesControllerConfiguration {
    // Seconds, all of them.
    double backgroundTaskInterval;
    double tolerance;
    double fullRefreshInterval;
    double batteryRefreshInterval;
    double companionRefreshInterval;
    // Used instead of companionRefreshInterval (the smaller of the two) when
    // the Watch charges and this computer runs on mains without power saving.
    double poweredCompanionRefreshInterval;
    double minimumCompanionBatteryStaleInterval;
    double minDisconnectionTimeForConnectionTriggeredRefresh;
    // Carried for the controller's callers; the controller never reads it.
    bool throttlingDisabled = false;
    bool bluetoothEnabled = true;
    double bluetoothScanTimeoutInSeconds;
    bool bluetoothScanAllServices = false;
    double maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval = 3600;

    // The age up to which an LE battery reading counts as fresh; no preset
    // changes it.
    static constexpr double bluetoothBatteryDataFreshnessInterval = 30;

    static const MobileDevicesControllerConfiguration& defaultValue();
    static const MobileDevicesControllerConfiguration& powerSaving();
    static const MobileDevicesControllerConfiguration& burnEverythingToTheGround();

    // A copy changed by change; this record stays as it is.
    MobileDevicesControllerConfiguration updated(
        const std::function<void(MobileDevicesControllerConfiguration&)>& change) const {
        auto copy = *this;
        change(copy);
        return copy;
    }
};

} // namespace WexIMDClient
