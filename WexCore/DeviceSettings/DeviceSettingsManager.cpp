/*
 * Keeps the process's classic Bluetooth client and, as a context, withholds connection-bound
 * features from devices that cannot use them now. A new client is stored under the lock on the
 * main queue and announced from a later main-queue block, where the lock is free again, so a
 * listener may call classicClient(). Support answers take a separate path through the feature, the
 * model text and the host, and use neither the client nor the lock.
 */
#include "WexCore/DeviceSettings/DeviceSettingsManager.hpp"

#include "WexClassic/Host/BluetoothHost.hpp"

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/MainQueueObservation.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <stdexcept>

namespace WexCore {

using Status = DeviceSettingsFeatureSupportStatus;
using Texts = WexFoundation::LocalizedStrings;

std::shared_ptr<DeviceSettingsManager> DeviceSettingsManager::make(Options options) {
    if (!options.host) throw std::invalid_argument("DeviceSettingsManager needs a Bluetooth host");
    // The private constructor leaves this as the way to get a manager, so a shared_ptr owns it.
    // setClassicClient() depends on that: without an owner weak_from_this() would be empty and no
    // notification would be posted.
    return std::shared_ptr<DeviceSettingsManager>(new DeviceSettingsManager(std::move(options)));
}

DeviceSettingsManager::DeviceSettingsManager(Options options)
    : logger_(WexBase::BuildIdentity::identifier("WexCore"), "DeviceSettingsManager"), host_(std::move(options.host)) {}

// Returns a copy taken under the lock, so the client stays alive for the caller even if it is
// replaced right afterwards.
std::shared_ptr<WexClassic::BluetoothClassicClient> DeviceSettingsManager::classicClient() const {
    WexBase::UnfairLockGuard guard(lock_);
    return classicClient_;
}

void DeviceSettingsManager::setClassicClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Compared as objects: the same client again changes nothing.
        if (classicClient_ == client) return;
        classicClient_ = std::move(client);
    }
    // The availability is read when the block runs, not now: two quick
    // assignments post twice, each with the state at its posting.
    platform::dispatch::mainQueue().async([weak = weak_from_this()] {
        // The block holds a weak reference, so a queued notification does not keep the manager
        // alive; if the manager is gone, nothing is posted.
        const auto self = weak.lock();
        if (!self) return;
        // Setting a client and then null before the first block runs makes both blocks post false.
        const bool available = self->classicClient() != nullptr;
        self->notificationCenter_.post(platform::dispatch::Notification{.name = classicClientAvailabilityDidChange,
                                                                        .sender = self.get(),
                                                                        .userInfo = std::nullopt,
                                                                        .object = available});
    });
}

WexBase::Cancellable DeviceSettingsManager::addClassicClientAvailabilityListener(std::function<void(bool)> handler) {
    // The bool type here must match the object posted by setClassicClient().
    return platform::dispatch::addMainQueueObserver<bool>(
        notificationCenter_, classicClientAvailabilityDidChange,
        [handler = std::move(handler)](const bool& available) { handler(available); });
}

std::optional<Status> DeviceSettingsManager::overrideSupportStatus(DeviceSettingsFeature feature,
                                                                   const WexFoundation::DeviceDescription& device) {
    // No opinion leaves the evaluator's yes standing.
    if (!DeviceSettingsFeatures::requiresDeviceConnection(feature)) return std::nullopt;
    // Anywhere in the model text, not only at its start.
    if (device.model.find(WexFoundation::Device::thirdPartyDeviceModelPrefix) != std::string::npos)
        return Status::notSupported(Texts::loc_DeviceFeatureHeadsetSettingsUnavailableThirdPartyDevice());
    // The model test above comes first, so another maker's device is refused even while connected,
    // and the host is not asked about it.
    if (isConnectedToHost(device, *host_)) return std::nullopt;
    return Status::notSupported(WexFoundation::FormatString::format(
        DeviceSettingsFeatures::localizedDeviceDisconnectedMessageFormat(feature), device.name));
}

bool isConnectedToHost(const WexFoundation::DeviceDescription& device, WexClassic::BluetoothHost& host) {
    // Without an address there is nothing to ask the host about, so the connection-bound features
    // are withheld from such a record.
    if (!device.address) return false;
    return host.isDeviceConnected(WexFoundation::WCBluetoothAddress(*device.address));
}

} // namespace WexCore
