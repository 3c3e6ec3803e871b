#include "helper/Runtime/HostSwapPart.hpp"

#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexloHelper {

namespace {

// This computer's record without its Bluetooth address: reading that makes
// the process's Bluetooth host, which the feeds make and own. Read when
// Host Swap first needs it, not while the runtime is made.
WexFoundation::Device hostSwapHostDevice() {
    const auto name = WexFoundation::ProcessInfo::computerName().value_or("");
    return WexCore::HostDevice{.id = WexCore::HostDevice::serialNumber(),
                               .name = name,
                               .marketingName = WexFoundation::WCGetDeviceMarketingName().value_or(name),
                               .model = WexFoundation::ProcessInfo::machineProductType()}
        .makeDevice(false);
}

HelperHostSwap::Options hostSwapOptions(const WexCore::ProcessStores& stores,
                                        std::shared_ptr<platform::session::SystemSession> session,
                                        std::shared_ptr<WexCore::LiveDevicesStore> liveDevices,
                                        std::function<void(std::string_view)> say) {
    return {
        .preferences = stores.preferences,
        .hostState = std::make_shared<WexCore::LocalHostSwapHostStateProvider>(hostSwapHostDevice),
        .hostDevice = hostSwapHostDevice,
        .observeSleep = HelperHostSwap::sleepOf(std::move(session)),
        .displayName = [registry = stores.registry] { return registry->displayName(hostSwapHostDevice()); },
        .say = std::move(say),
        .liveDevices = std::move(liveDevices),
    };
}

} // namespace

HostSwapPart::HostSwapPart(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                           std::function<void(std::string_view)> say)
    : hostSwap_(hostSwapOptions(feedsAndStore.stores(), deviceChanges.session(), feedsAndStore.feeds().liveDevices(),
                                std::move(say))) {}

} // namespace WexloHelper
