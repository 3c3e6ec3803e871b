/*
 * Reads the helper's devices through a feeds client and keeps those whose feed passes the filters.
 * fetchDeviceTree() does the reading and reports failure by throwing; fetchFilteredDevices()
 * builds on it, turning the devices into rows or the FetchError into a value.
 */
#include "WexUI/DeviceList/DeviceListClient.hpp"

namespace WexUI {

DeviceListClient::DeviceListClient(std::set<DeviceTreeFilter> filters, DeviceTreeFilterGroupBehavior filterGroupBehavior,
                                   bool oneShot, WexCore::DeviceFeedsClient::Options feeds)
    : filters_(std::move(filters)), behavior_(filterGroupBehavior), oneShot_(oneShot), feedsOptions_(std::move(feeds)) {}

DeviceListClient::~DeviceListClient() = default;

void DeviceListClient::start() {
    WexBase::UnfairLockGuard guard(lock_);
    if (!feeds_) feeds_ = std::make_shared<WexCore::DeviceFeedsClient>(feedsOptions_);
}

DeviceTree DeviceListClient::fetchDeviceTree() {
    // The pointer is copied under the lock and used outside it, so a blocking query holds up
    // neither start() nor other fetches, and the copy keeps the client alive meanwhile.
    std::shared_ptr<WexCore::DeviceFeedsClient> feeds;
    {
        WexBase::UnfairLockGuard guard(lock_);
        feeds = feeds_;
    }
    if (!feeds) throw FetchError(FetchError::Code::notStarted, "The device list was not started");
    std::vector<WexCore::FeedDevice> devices;
    try {
        devices = feeds->devices();
    } catch (const std::exception& error) {
        throw FetchError(FetchError::Code::helperUnavailable, std::string("The helper's device list is unavailable: ") + error.what());
    }
    DeviceTree tree;
    for (auto& entry : devices) {
        if (admits(filters_, behavior_, entry.feed)) tree.devices.push_back(std::move(entry));
    }
    return tree;
}

DeviceListClient::FilteredDevices DeviceListClient::fetchFilteredDevices() {
    try {
        std::vector<DeviceListViewModel> rows;
        // The loop binds to a member of the returned temporary, which keeps the whole tree alive
        // until the loop ends.
        for (const auto& entry : fetchDeviceTree().devices) {
            rows.emplace_back(entry.device, std::nullopt, entry.device.name.value_or(entry.device.marketingName));
        }
        return rows;
    } catch (const FetchError& error) {
        return error;
    }
}

} // namespace WexUI
