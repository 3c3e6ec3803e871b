#pragma once

// What the device data aggregator uses of the Dovez HID battery repository:
// the latest battery reading of each of Dovez's HID accessories, kept by
// address. Every call but activate() comes from the classic device data
// queue, on which the repository also reports new or changed readings.
// over() gives the repository itself this shape; tests script their own.

#include "classic-service/HID/WCDovezHIDDeviceData.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace ClassicPeerAgent {

class WCDovezHIDRepository;

class HIDBatteryRepository {
public:
    // The repository (its handler set through setDeviceDataChanged).
    static std::shared_ptr<HIDBatteryRepository> over(std::shared_ptr<WCDovezHIDRepository> repository);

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
