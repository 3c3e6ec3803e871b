#pragma once

// Keeps this computer's own device record current: refreshes its power data
// when the power sources or the low-power mode change, and publishes the
// record as a Device.
//
//   auto provider = HostDeviceStateProvider::make({});
//   provider->activate();                      // once, not from the provider's queue
//   auto device = provider->currentHostDevice();
//   auto token = provider->observeCurrentState([](const auto& device) { ... });
//
// All power work runs on the provider's serial queue; change signals are
// merged into one refresh 100 ms after the last, at the latest 3 s after the
// first. currentHostDevice and currentState change on the main queue only,
// and only when the record changed. A read that finds no power source clears
// the power data; a failed read keeps the last one.

#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/Host/HostDevicePowerSourceProviding.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Device/HostDeviceIdentity.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::power {
class HostPowerMonitor;
}

namespace WexCore {

class HostDeviceStateProvider final : public WexFoundation::HostIDGenerator,
                                      public WexFoundation::HostDeviceIdentityProvider,
                                      public HostDevicePowerSourceProviding,
                                      public std::enable_shared_from_this<HostDeviceStateProvider> {
public:
    using PowerSourceList = std::optional<std::vector<WexBase::Value::Dictionary>>;

    struct Options {
        // The provider's serial queue, whose clock times the merging of
        // signals; default: a utility queue of its own on the steady clock.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        // Where the record is published; default: the process's main queue.
        std::optional<platform::dispatch::DispatchQueue> mainQueue{};
        // The record at creation; default: HostDevice::makeCurrent.
        std::function<HostDevice()> makeCurrent{};
        // Reads the power sources; default: platform::power::HostPowerSources.
        std::function<PowerSourceList()> readPowerSources{};
        // Registers for power-source change signals; default: the monitor's.
        std::function<WexBase::Cancellable(std::function<void()>)> observePowerSources{};
        // Reads the low-power mode; default: platform::power::HostPower.
        std::function<bool()> isLowPowerModeEnabled{};
        // The change signals for the defaults above; default: one of the provider's own.
        std::shared_ptr<platform::power::HostPowerMonitor> monitor{};
        // "WCEnableUPSBatteryDisplay"; default: read from the standard defaults.
        std::optional<bool> showUPS{};
    };

    static std::shared_ptr<HostDeviceStateProvider> make(Options options);
    ~HostDeviceStateProvider() override;

    // Publishes changes from now on, refreshes once (waiting for it) and
    // follows the power sources and the low-power mode. The argument has no
    // effect.
    void activate(const std::optional<WexFoundation::Device>& testDevice = std::nullopt);

    WexFoundation::Device currentHostDevice() const;
    // $currentHostDevice: observe every change (on the main queue).
    std::shared_ptr<WexFoundation::TracksChanges<WexFoundation::Device>> currentHostDeviceTracker() const {
        return tracker_;
    }

    std::optional<WexFoundation::Device> currentState() const override;
    [[nodiscard]] WexBase::Cancellable observeCurrentState(
        std::function<void(const std::optional<WexFoundation::Device>&)> receive) const override;

    // Reads the power sources now, on the calling thread.
    static bool currentHostHasInternalBattery();

    // The current device's id; isNew is always false.
    WexFoundation::HostIDGeneratorResult getOrGenerateCurrentHostID() override;
    WexFoundation::HostDeviceIdentity currentHostDeviceIdentity(const std::string& with) override;

    // The power data of a reading: none when the read failed (the caller
    // keeps what it had), none inside when there is no power source.
    static std::optional<std::optional<WexFoundation::PowerSourceData>> readCurrentPowerSourceData(
        const PowerSourceList& sources, bool isLowPowerModeEnabled);

private:
    struct State;
    explicit HostDeviceStateProvider(Options options);

    std::shared_ptr<WexFoundation::TracksChanges<WexFoundation::Device>> tracker_;
    std::shared_ptr<State> state_;
};

} // namespace WexCore
