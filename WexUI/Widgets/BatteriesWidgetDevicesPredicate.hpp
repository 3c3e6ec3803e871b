#pragma once

// Which devices the Batteries widget lists. Only the all-devices case exists
// so far; the widget's configuration adds the narrower ones.

#include "WexFoundation/Device/Device.hpp"

#include <string>

namespace WexUI {

class BatteriesWidgetDevicesPredicate {
public:
    static BatteriesWidgetDevicesPredicate allDevices() { return BatteriesWidgetDevicesPredicate(); }

    bool includes(const WexFoundation::Device& device) const;
    // "All Devices".
    std::string localizedDescription() const;

    friend bool operator==(const BatteriesWidgetDevicesPredicate&, const BatteriesWidgetDevicesPredicate&) = default;

private:
    BatteriesWidgetDevicesPredicate() = default;
};

} // namespace WexUI
