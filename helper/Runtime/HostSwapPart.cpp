#include "helper/Runtime/HostSwapPart.hpp"

#include "helper/HostSwap/HelperHostSwapPicker.hpp"

#include "WexUI/Coordinator/HelperActions.hpp"
#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"
#include "WexUI/Qt/HostSwapPickerWindow.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/dispatch/MainQueue.hpp"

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

HelperHostSwapPicker::Options pickerOptions(FeedsAndStorePart& feedsAndStore, HelperHostSwap& hostSwap) {
    const auto& stores = feedsAndStore.stores();
    const auto preferences = stores.preferences;
    // The picker's switch-on, stored off the Qt thread under the store's lock.
    const auto writer = WexCore::PreferenceWriter::make(preferences, stores.settings,
                                                        platform::dispatch::DispatchQueue("HostSwapPicker.preferences"));
    return {
        .isEnabled = [preferences] { return preferences->isMultiHostEnabled().wrappedValue(); },
        .observeEnabled = [preferences](std::function<void()> changed) {
            return preferences->isMultiHostEnabled().observeAfterChange(std::move(changed));
        },
        .enable = [writer] { writer->write(WexFoundation::SettingsKey::isMultiHostEnabled, true); },
        .devices = feedsAndStore.feeds().liveDevices(),
        .canBeSent = &WexUI::HostSwapDeviceExchange::isShared,
        .computers = [&hostSwap] { return hostSwap.computers(); },
        .observeComputers = [&hostSwap](std::function<void()> changed) { return hostSwap.observeComputers(std::move(changed)); },
        .displayName = [registry = stores.registry](const WexFoundation::Device& device) { return registry->displayName(device); },
    };
}

} // namespace

HostSwapPart::HostSwapPart(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                           std::function<void(std::string_view)> say, bool showsWindows)
    : hostSwap_(hostSwapOptions(feedsAndStore.stores(), deviceChanges.session(), feedsAndStore.feeds().liveDevices(),
                                std::move(say))) {
    if (showsWindows) {
        picker_ = std::make_shared<WexUI::HostSwapPickerWindowPresenter>(
            std::make_shared<HelperHostSwapPicker>(pickerOptions(feedsAndStore, hostSwap_)));
    }
}

HostSwapPart::~HostSwapPart() = default;

WexBase::Outcome<void> HostSwapPart::showPicker() {
    if (!picker_) {
        return WexUI::HelperActionsDomain::error(WexUI::HelperActionsDomain::Code::notRunning,
                                                 "The helper runs without a display, so it shows no Host Swap picker.");
    }
    platform::dispatch::postToMain([weak = std::weak_ptr(picker_)] {
        if (const auto picker = weak.lock()) (void)picker->show();
    });
    return {};
}

} // namespace WexloHelper
