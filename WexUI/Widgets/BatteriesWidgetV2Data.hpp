#pragma once

// What the Batteries widget's view draws: device rows, groups of rows, an
// error text in place of them, and whether percentages show.
//
// limitingDeviceCount(n) keeps at most n rows, the plain devices first, then
// whole groups while they fit; 0 keeps everything.

#include "WexUI/DeviceList/DeviceTree.hpp"
#include "WexUI/Widgets/BatteriesWidgetDevicesPredicate.hpp"
#include "WexUI/Widgets/DeviceGroup.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace WexUI {

struct BatteriesWidgetV2Data {
    std::vector<DeviceListViewModel> devices;
    std::vector<DeviceGroup> deviceGroups;
    std::optional<std::string> errorMessage;
    bool showPercentage = false;

    BatteriesWidgetV2Data(std::vector<DeviceListViewModel> devices, std::vector<DeviceGroup> deviceGroups,
                          std::optional<std::string> errorMessage, bool showPercentage);
    // One row per device of the tree the predicate admits, in the tree's order.
    BatteriesWidgetV2Data(const DeviceTree& deviceTree, const BatteriesWidgetDevicesPredicate& predicate,
                          bool showPercentage);

    BatteriesWidgetV2Data limitingDeviceCount(std::size_t limit) const;

    friend bool operator==(const BatteriesWidgetV2Data&, const BatteriesWidgetV2Data&) = default;
};

} // namespace WexUI
