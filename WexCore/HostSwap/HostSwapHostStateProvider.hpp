#pragma once

// What this computer tells its Host Swap peers about itself: its device
// identifier, its wake state and its Wake-on-LAN addresses. The settings
// application's pairing controller provides them; LocalHostSwapHostState
// gives the values a provider returns from this computer's own services.

#include "WexCore/HostSwap/HostSwapHostWakeState.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace WexCore {

class HostSwapHostStateProvider {
public:
    virtual ~HostSwapHostStateProvider() = default;
    virtual std::string currentHostDeviceID() const = 0;
    // Never unknown.
    virtual HostSwapHostWakeState currentWakeState() const = 0;
    virtual std::vector<std::string> currentWakeOnLANAddresses() const = 0;

    // The wake state of a power-event monitor's state: 0 sleeping, 1 dark
    // wake, anything else user wake.
    static HostSwapHostWakeState wakeState(std::int64_t monitorState);
};

// A provider over this computer's services.
class LocalHostSwapHostStateProvider : public HostSwapHostStateProvider {
public:
    struct Options {
        // The power-event monitor's state. Default: 2 (user wake), since
        // Linux has no dark wake: a process that runs is in a user wake.
        std::function<std::int64_t()> monitorState{};
        // Default: getWakeOnLANMACAddresses().
        std::function<std::vector<std::string>()> wakeOnLANAddresses{};
    };
    // Over this computer's device record as `currentHostDevice` reads it
    // (HostDeviceStateProvider's current host device in a program).
    explicit LocalHostSwapHostStateProvider(std::function<WexFoundation::Device()> currentHostDevice);
    LocalHostSwapHostStateProvider(std::function<WexFoundation::Device()> currentHostDevice, Options options);

    std::string currentHostDeviceID() const override { return currentHostDevice_().id; }
    HostSwapHostWakeState currentWakeState() const override { return wakeState(options_.monitorState()); }
    std::vector<std::string> currentWakeOnLANAddresses() const override { return options_.wakeOnLANAddresses(); }

private:
    std::function<WexFoundation::Device()> currentHostDevice_;
    Options options_;
};

} // namespace WexCore
