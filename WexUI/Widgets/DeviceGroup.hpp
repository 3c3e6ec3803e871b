#pragma once

// A named group of device rows the Batteries widget shows under one title
// (the devices of one other computer, say).

#include "WexUI/DeviceList/DeviceListViewModel.hpp"

#include <string>
#include <vector>

namespace WexUI {

struct DeviceGroup {
    std::string name;
    std::vector<DeviceListViewModel> devices;

    // One group of one placeholder computer, drawn redacted.
    static const DeviceGroup& placeholder();

    friend bool operator==(const DeviceGroup&, const DeviceGroup&) = default;
};

} // namespace WexUI
