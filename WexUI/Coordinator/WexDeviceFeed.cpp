#include "WexUI/Coordinator/WexDeviceFeed.hpp"

#include <algorithm>

namespace WexUI {

WexBase::SharedInstance<WexDeviceFeed>& WexDeviceFeed::sharedInstance() {
    static WexBase::SharedInstance<WexDeviceFeed> instance;
    return instance;
}

std::optional<DeviceChange> WexDeviceFeed::applyChange(const WexCore::DeviceFeedEvent& event) {
    if (event.devices.empty()) return std::nullopt;
    const auto& device = event.device();
    DeviceChange change;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        change.previous = liveRecord(device.id);
        if (event.event != WexCore::DeviceEventKind::lost) {
            devices_[device.id].insert_or_assign(event.feed, device);
        } else if (const auto found = devices_.find(device.id); found != devices_.end()) {
            found->second.erase(event.feed);
            if (found->second.empty()) devices_.erase(found);
        }
        change.current = liveRecord(device.id);
    }
    if (change.previous == change.current) return std::nullopt;
    return change;
}

std::optional<WexFoundation::Device> WexDeviceFeed::liveRecord(const std::string& identifier) const {
    const auto found = devices_.find(identifier);
    if (found == devices_.end()) return std::nullopt;
    return found->second.begin()->second;
}

std::vector<WexFoundation::Device> WexDeviceFeed::allDevices() const {
    WexBase::UnfairLockGuard lock(mutex_);
    std::vector<WexFoundation::Device> devices;
    devices.reserve(devices_.size());
    for (const auto& [identifier, byFeed] : devices_) devices.push_back(byFeed.begin()->second);
    return devices;
}

std::optional<WexFoundation::Device> WexDeviceFeed::device(const std::string& identifier) const {
    WexBase::UnfairLockGuard lock(mutex_);
    return liveRecord(identifier);
}

std::optional<WexFoundation::Device> WexDeviceFeed::device(const WexFoundation::WCBluetoothAddress& address) const {
    const auto devices = allDevices();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const WexFoundation::Device& device) {
        return !device.address.empty() && device.address == address.dataRepresentation();
    });
    if (found == devices.end()) return std::nullopt;
    return *found;
}

bool WexDeviceFeed::isDevicePresent(const std::string& identifier) const {
    WexBase::UnfairLockGuard lock(mutex_);
    return devices_.count(identifier) != 0;
}

} // namespace WexUI
