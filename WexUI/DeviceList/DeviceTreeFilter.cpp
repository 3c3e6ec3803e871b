/*
 * Decides whether a device feed passes a set of filters. Each filter matches a single feed kind,
 * and the set's answers are joined by the group behaviour.
 */
#include "WexUI/DeviceList/DeviceTreeFilter.hpp"

#include <algorithm>

namespace WexUI {

bool admits(DeviceTreeFilter filter, WexCore::DeviceFeedKind feed) {
    switch (filter) {
    case DeviceTreeFilter::headsets: return feed == WexCore::DeviceFeedKind::headset;
    case DeviceTreeFilter::mobileDevices: return feed == WexCore::DeviceFeedKind::mobile;
    case DeviceTreeFilter::accessories: return feed == WexCore::DeviceFeedKind::accessory;
    }
    return false;
}

bool admits(const std::set<DeviceTreeFilter>& filters, DeviceTreeFilterGroupBehavior behavior, WexCore::DeviceFeedKind feed) {
    const auto one = [feed](DeviceTreeFilter filter) { return admits(filter, feed); };
    if (behavior == DeviceTreeFilterGroupBehavior::union_) return std::any_of(filters.begin(), filters.end(), one);
    // all_of is true for an empty set, hence the separate check: without filters nothing is
    // admitted, as any_of already gives above.
    return !filters.empty() && std::all_of(filters.begin(), filters.end(), one);
}

const std::set<DeviceTreeFilter>& batteriesWidgetFilters() {
    static const std::set<DeviceTreeFilter> filters{DeviceTreeFilter::headsets, DeviceTreeFilter::mobileDevices};
    return filters;
}

} // namespace WexUI
