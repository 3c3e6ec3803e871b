#pragma once

// The process's context for device-settings features: it withholds the two
// features that need a live connection (info, headsetSettings) from other
// makers' devices and from devices not connected to this computer, and it
// holds the process's classic Bluetooth client, telling listeners when one
// becomes available or goes away.
//
// GUARANTEES
// - classicClient is assigned on the main queue (asserted in debug builds).
//   An assignment that changes the client (none to one, one to none, one to
//   another object) posts "ClassicClientAvailabilityDidChange" once, from a
//   later main-queue block, on the manager's own notification centre; the
//   Boolean it carries is whether a client is held when that block runs.
//   Assigning the client already held posts nothing.
// - Listeners run on the main queue; the token ends the registration.
// - overrideSupportStatus() does not look at the classic client.
//
//   auto manager = DeviceSettingsManager::make({.host = host});
//   auto token = manager->addClassicClientAvailabilityListener([](bool available) { ... });
//   manager->setClassicClient(client);               // on the main queue

#include "WexCore/DeviceSettings/DeviceSettingsContext.hpp"

#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexClassic {
class BluetoothClassicClient;
class BluetoothHost;
}

namespace WexCore {

class DeviceSettingsManager final : public DeviceSettingsContext,
                                    public std::enable_shared_from_this<DeviceSettingsManager> {
public:
    static constexpr const char* classicClientAvailabilityDidChange = "ClassicClientAvailabilityDidChange";

    struct Options {
        // Required: asked whether a device is connected.
        std::shared_ptr<WexClassic::BluetoothHost> host{};
    };

    // Without a client; throws std::invalid_argument without a host.
    static std::shared_ptr<DeviceSettingsManager> make(Options options);

    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient() const;
    void setClassicClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client);

    std::optional<DeviceSettingsFeatureSupportStatus> overrideSupportStatus(
        DeviceSettingsFeature feature, const WexFoundation::DeviceDescription& device) override;

    // Calls the handler with the availability carried by each later
    // notification, on the main queue, until the token ends.
    [[nodiscard]] WexBase::Cancellable addClassicClientAvailabilityListener(std::function<void(bool)> handler);
    void removeClassicClientAvailabilityListener(WexBase::Cancellable& token) { token.cancel(); }

    const platform::log::Logger& logger() const { return logger_; }

private:
    explicit DeviceSettingsManager(Options options);

    // Private: the availability notification is no business of the process's default centre.
    platform::dispatch::NotificationCenter notificationCenter_;
    platform::log::Logger logger_;
    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient_ WEX_GUARDED_BY(lock_);
    const std::shared_ptr<WexClassic::BluetoothHost> host_;
};

// Whether the record's device is connected to this computer now: false
// without an address, else the host's answer for that address.
bool isConnectedToHost(const WexFoundation::DeviceDescription& device, WexClassic::BluetoothHost& host);

} // namespace WexCore
