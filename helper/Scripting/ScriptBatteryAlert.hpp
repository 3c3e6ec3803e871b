#pragma once

// The dictionary's battery-alert object (class 'WXba'): one alert rule of a
// device (its kind and battery position) and its place in the device's alert
// list, taken when the list was built. Its threshold and switch are read
// from the storage on every use. Only ScriptBatteryModel makes them.

#include "helper/Scripting/ScriptDevice.hpp"

#include "WexFoundation/Device/Battery.hpp"

#include <cstddef>

namespace WexloHelper {

class ScriptBatteryAlert {
public:
    enum class Kind { lowBattery, charged };

    const ScriptDevice& device() const { return device_; }
    Kind alertKind() const { return alertKind_; }
    WexFoundation::Battery::Position batteryPosition() const { return batteryPosition_; }
    std::size_t index() const { return index_; }

private:
    friend class ScriptBatteryModel;
    ScriptBatteryAlert(ScriptDevice device, Kind kind, WexFoundation::Battery::Position position, std::size_t index)
        : device_(std::move(device)), alertKind_(kind), batteryPosition_(position), index_(index) {}

    ScriptDevice device_;
    Kind alertKind_;
    WexFoundation::Battery::Position batteryPosition_;
    std::size_t index_;
};

} // namespace WexloHelper
