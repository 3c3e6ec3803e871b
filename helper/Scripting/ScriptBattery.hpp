#pragma once

// The dictionary's battery object (class 'WXbt'): one display record of a
// device's batteries and its place in the device's battery list, taken when
// the list was built. Only ScriptBatteryModel makes them.

#include "helper/Scripting/ScriptDevice.hpp"

#include "WexUI/ViewModels/BatteryViewModel.hpp"

#include <cstddef>

namespace WexloHelper {

class ScriptBattery {
public:
    const ScriptDevice& device() const { return device_; }
    const WexUI::BatteryViewModel& battery() const { return battery_; }
    std::size_t index() const { return index_; }

private:
    friend class ScriptBatteryModel;
    ScriptBattery(ScriptDevice device, WexUI::BatteryViewModel battery, std::size_t index)
        : device_(std::move(device)), battery_(battery), index_(index) {}

    ScriptDevice device_;
    WexUI::BatteryViewModel battery_;
    std::size_t index_;
};

} // namespace WexloHelper
