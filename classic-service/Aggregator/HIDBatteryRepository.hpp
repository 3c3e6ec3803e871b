#pragma once

// What the device data aggregator uses of the Dovez HID battery repository:
// the latest battery reading of each of Dovez's HID accessories, kept by
// address. Every call comes from the classic device data queue, on which the
// repository also reports new or changed readings.

#include "classic-service/HID/WCDovezHIDDeviceData.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include <functional>
#include <optional>

namespace ClassicPeerAgent {

class HIDBatteryRepository {
public:
    virtual ~HIDBatteryRepository() = default;
    // Starts following the accessories' services.
    virtual void activate() = 0;
    // Reads every accessory's service again now.
    virtual void refresh() = 0;
    // Fills battery, name and category (and "USB" for a wired accessory)
    // from the reading at the record's address.
    virtual void apply(WexClassic::BluetoothClassicDeviceData& record) = 0;
    // The reading at the record's address, read from the system now.
    virtual std::optional<WCDovezHIDDeviceData> liveDeviceData(const WexClassic::BluetoothClassicDeviceData& record) = 0;
    // Told of each new or changed reading.
    virtual void setDeviceDataChanged(std::function<void(const WCDovezHIDDeviceData&)> handler) = 0;
};

} // namespace ClassicPeerAgent
