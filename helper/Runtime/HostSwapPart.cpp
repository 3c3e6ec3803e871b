#include "helper/Runtime/HostSwapPart.hpp"

#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/session/SystemSession.hpp"

namespace WexloHelper {

namespace {

HelperHostSwap::Options hostSwapOptions(const WexCore::ProcessStores& stores,
                                        std::shared_ptr<platform::session::SystemSession> session,
                                        std::function<void(std::string_view)> say) {
    const auto device = WexCore::HostDevice::makeCurrent().makeDevice();
    return {
        .preferences = stores.preferences,
        .hostState = std::make_shared<WexCore::LocalHostSwapHostStateProvider>([device] { return device; }),
        .hostDevice = [device] { return device; },
        .observeSleep =
            [session](std::function<void(bool)> told) {
                return session->observe([told = std::move(told)](const platform::session::SessionEvent& event) {
                    if (const auto* sleep = std::get_if<platform::session::SessionEvent::PrepareForSleep>(&event.change))
                        told(sleep->start);
                });
            },
        .displayName = [registry = stores.registry, device] { return registry->displayName(device); },
        .say = std::move(say),
    };
}

} // namespace

HostSwapPart::HostSwapPart(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                           std::function<void(std::string_view)> say)
    : hostSwap_(hostSwapOptions(feedsAndStore.stores(), deviceChanges.session(), std::move(say))) {}

} // namespace WexloHelper
