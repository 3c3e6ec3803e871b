/*
 * Keeps the latest device reported under each feed and identifier, and hands out sorted copies of
 * them.
 */
#include "helper/Tray/TrayDeviceList.hpp"

#include <algorithm>
#include <tuple>

namespace WexloHelper {

void TrayDeviceList::apply(const WexCore::DeviceFeedEvent& event) {
    if (event.devices.empty()) return;
    const auto& device = event.device();
    // The feed is part of the key, so one identifier reported by two feeds stays two entries.
    const auto key = std::make_pair(event.feed, device.id);
    if (event.event == WexCore::DeviceEventKind::lost) {
        devices_.erase(key);
    } else {
        devices_.insert_or_assign(key, device);
    }
}

std::vector<WexFoundation::Device> TrayDeviceList::devices() const {
    std::vector<std::tuple<WexCore::DeviceFeedKind, std::string, const WexFoundation::Device*>> order;
    // The identifier after the newline settles the order of devices with equal names.
    for (const auto& [key, device] : devices_) order.emplace_back(key.first, device.defaultDisplayName() + '\n' + key.second, &device);
    std::sort(order.begin(), order.end());
    std::vector<WexFoundation::Device> devices;
    for (const auto& entry : order) devices.push_back(*std::get<2>(entry));
    return devices;
}

} // namespace WexloHelper
