/*
 * Fills rows from a device tree through a predicate, and cuts finished data down to a row limit
 * without splitting a group. The cut starts from empty lists that already carry the error text and
 * the percentage setting.
 */
#include "WexUI/Widgets/BatteriesWidgetV2Data.hpp"

namespace WexUI {

BatteriesWidgetV2Data::BatteriesWidgetV2Data(std::vector<DeviceListViewModel> devices, std::vector<DeviceGroup> deviceGroups,
                                             std::optional<std::string> errorMessage, bool showPercentage)
    : devices(std::move(devices)), deviceGroups(std::move(deviceGroups)), errorMessage(std::move(errorMessage)),
      showPercentage(showPercentage) {}

BatteriesWidgetV2Data::BatteriesWidgetV2Data(const DeviceTree& deviceTree, const BatteriesWidgetDevicesPredicate& predicate,
                                             bool showPercentage)
    : showPercentage(showPercentage) {
    for (const auto& entry : deviceTree.devices) {
        if (!predicate.includes(entry.device)) continue;
        devices.emplace_back(entry.device, std::nullopt, entry.device.defaultDisplayName());
    }
}

BatteriesWidgetV2Data BatteriesWidgetV2Data::limitingDeviceCount(std::size_t limit) const {
    if (limit == 0) return *this;
    BatteriesWidgetV2Data limited({}, {}, errorMessage, showPercentage);
    for (const auto& device : devices) {
        if (limited.devices.size() == limit) break;
        limited.devices.push_back(device);
    }
    std::size_t rows = limited.devices.size();
    for (const auto& group : deviceGroups) {
        // The loop stops at the first group that does not fit and does not look for a smaller one
        // behind it. With three devices, groups of two and one and a limit of 4, 3 + 2 = 5 exceeds
        // 4, so neither group is kept.
        if (rows + group.devices.size() > limit) break;
        rows += group.devices.size();
        limited.deviceGroups.push_back(group);
    }
    return limited;
}

} // namespace WexUI
