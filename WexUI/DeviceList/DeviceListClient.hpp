#pragma once

// A device list over the helper's device feeds: the devices the filters
// admit, read afresh from the helper on each fetch.
//
// GUARANTEES
// - start() makes the feeds client once; a fetch before start() fails with
//   notStarted, one the helper does not answer (in the feeds client's
//   time-out) with helperUnavailable and the reason.
// - Fetches may run on any thread at once; none runs on the main queue's
//   behalf (they block).
//
//   DeviceListClient client({DeviceTreeFilter::headsets}, DeviceTreeFilterGroupBehavior::union_, false, {});
//   client.start();
//   auto tree = client.fetchDeviceTree();

#include "WexUI/DeviceList/DeviceListViewModel.hpp"
#include "WexUI/DeviceList/DeviceTree.hpp"
#include "WexUI/DeviceList/DeviceTreeFilter.hpp"
#include "WexCore/Feeds/DeviceFeedsClient.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/UnfairLock.hpp"

#include <memory>
#include <set>
#include <variant>
#include <vector>

namespace WexUI {

class DeviceListClient {
public:
    class FetchError : public WexBase::Error {
    public:
        enum class Code { notStarted, helperUnavailable };
        FetchError(Code code, std::string description) : Error(std::move(description)), code_(code) {}
        Code code() const { return code_; }

    private:
        Code code_;
    };
    using FilteredDevices = std::variant<std::vector<DeviceListViewModel>, FetchError>;

    // oneShot: the list is read once per fetch and not followed (the only
    // way this client reads it; kept for its callers).
    DeviceListClient(std::set<DeviceTreeFilter> filters, DeviceTreeFilterGroupBehavior filterGroupBehavior, bool oneShot,
                     WexCore::DeviceFeedsClient::Options feeds);
    ~DeviceListClient();
    DeviceListClient(const DeviceListClient&) = delete;
    DeviceListClient& operator=(const DeviceListClient&) = delete;

    void start();
    // Throws FetchError.
    DeviceTree fetchDeviceTree();
    // Never throws: a failure is the result's error.
    FilteredDevices fetchFilteredDevices();

    bool isOneShot() const { return oneShot_; }

private:
    const std::set<DeviceTreeFilter> filters_;
    const DeviceTreeFilterGroupBehavior behavior_;
    const bool oneShot_;
    const WexCore::DeviceFeedsClient::Options feedsOptions_;
    WexBase::UnfairLock lock_;
    std::shared_ptr<WexCore::DeviceFeedsClient> feeds_ WEX_GUARDED_BY(lock_);
};

} // namespace WexUI
