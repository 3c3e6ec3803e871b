#pragma once

// Which devices the Batteries widget lists: every device, the devices of
// some kinds, or hand-picked devices (each known by all its identifiers, so
// a device whose id changed is still found).
//
// GUARANTEES
// - The kinds and the hand-picked devices are sets: duplicates collapse
//   (hand-picked devices compare by all five fields) and equality ignores
//   the order they were given in.

#include "WexUI/DeviceList/BatteriesWidgetDevice.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <set>
#include <string>
#include <variant>
#include <vector>

namespace WexUI {

class BatteriesWidgetDevicesPredicate {
public:
    struct AllDevices {
        friend bool operator==(const AllDevices&, const AllDevices&) = default;
    };
    struct DeviceKinds {
        std::set<WexFoundation::DeviceKind> kinds;
        friend bool operator==(const DeviceKinds&, const DeviceKinds&) = default;
    };
    struct SpecificDevices {
        // Without duplicates, in the order first given.
        std::vector<BatteriesWidgetDevice> devices;
        friend bool operator==(const SpecificDevices& a, const SpecificDevices& b);
    };
    using Value = std::variant<AllDevices, DeviceKinds, SpecificDevices>;

    static BatteriesWidgetDevicesPredicate allDevices() { return BatteriesWidgetDevicesPredicate(AllDevices{}); }
    static BatteriesWidgetDevicesPredicate deviceKinds(std::set<WexFoundation::DeviceKind> kinds) {
        return BatteriesWidgetDevicesPredicate(DeviceKinds{std::move(kinds)});
    }
    static BatteriesWidgetDevicesPredicate specificDevices(const std::vector<BatteriesWidgetDevice>& devices);

    const Value& value() const { return value_; }
    bool includes(const WexFoundation::Device& device) const;
    // "All Devices"; the kinds' names or the devices' names, joined by ", ".
    std::string localizedDescription() const;

    friend bool operator==(const BatteriesWidgetDevicesPredicate&, const BatteriesWidgetDevicesPredicate&) = default;

private:
    explicit BatteriesWidgetDevicesPredicate(Value value) : value_(std::move(value)) {}

    Value value_;
};

} // namespace WexUI
