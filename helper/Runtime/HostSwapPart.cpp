#include "helper/Runtime/HostSwapPart.hpp"

#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexloHelper {

namespace {

HelperHostSwap::Options hostSwapOptions(const WexCore::ProcessStores& stores, std::function<void(std::string_view)> say) {
    const auto device = WexCore::HostDevice::makeCurrent().makeDevice();
    return {
        .preferences = stores.preferences,
        .hostState = std::make_shared<WexCore::LocalHostSwapHostStateProvider>([device] { return device; }),
        .displayName = [registry = stores.registry, device] { return registry->displayName(device); },
        .say = std::move(say),
    };
}

} // namespace

HostSwapPart::HostSwapPart(FeedsAndStorePart& feedsAndStore, std::function<void(std::string_view)> say)
    : hostSwap_(hostSwapOptions(feedsAndStore.stores(), std::move(say))) {}

} // namespace WexloHelper
