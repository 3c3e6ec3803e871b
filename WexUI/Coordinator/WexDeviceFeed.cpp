/*
 * Answers look-ups from the shared store and keeps no device records of its own. The filter for
 * other computers' devices and the search by address work on a list taken at the time of the call,
 * so two calls in a row can see different states.
 */
#include "WexUI/Coordinator/WexDeviceFeed.hpp"

#include <algorithm>
#include <stdexcept>

namespace WexUI {

WexDeviceFeed::WexDeviceFeed(std::shared_ptr<const WexCore::LiveDevicesStore> store) : store_(std::move(store)) {
    // Later calls dereference the store unchecked, so a null one is refused here.
    if (!store_) throw std::invalid_argument("WexDeviceFeed needs a live devices store");
}

std::vector<WexFoundation::Device> WexDeviceFeed::allDevices() const { return store_->allDevices(); }

std::vector<WexFoundation::Device> WexDeviceFeed::localDevices() const {
    auto devices = allDevices();
    std::erase_if(devices, [](const WexFoundation::Device& device) { return device.isFromMultiHostService(); });
    return devices;
}

std::optional<WexFoundation::Device> WexDeviceFeed::localDevice(const std::string& identifier) const {
    auto found = device(identifier);
    // An empty result therefore means absent or reported by another computer; the caller cannot
    // tell which.
    if (found && found->isFromMultiHostService()) return std::nullopt;
    return found;
}

bool WexDeviceFeed::isLocal(const WexCore::LiveDeviceChange& change) { return !change.device().isFromMultiHostService(); }

std::optional<WexFoundation::Device> WexDeviceFeed::device(const std::string& identifier) const {
    return store_->device(identifier);
}

std::optional<WexFoundation::Device> WexDeviceFeed::device(const WexFoundation::WCBluetoothAddress& address) const {
    const auto devices = allDevices();
    const auto found = std::find_if(devices.begin(), devices.end(), [&](const WexFoundation::Device& device) {
        // Devices without an address are skipped, so an empty one never matches; the first match
        // in list order wins.
        return !device.address.empty() && device.address == address.dataRepresentation();
    });
    if (found == devices.end()) return std::nullopt;
    return *found;
}

bool WexDeviceFeed::isDevicePresent(const std::string& identifier) const { return store_->contains(identifier); }

WexBase::Cancellable WexDeviceFeed::observeChanges(WexCore::LiveDevicesStore::Observer observer) const {
    return store_->observe(std::move(observer));
}

} // namespace WexUI
