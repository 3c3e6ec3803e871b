#pragma once

// Host Swap in the helper: while the preferences' isMultiHostEnabled is on,
// the channel to this computer's paired computers (WexUI::HostSwapChannel)
// runs over the local network's service registry, with the synced
// preferences as its keys; switched off, its listener and every connection
// close. Over the channel this computer's host state goes to its peers
// when a connection opens, before it sleeps and after it wakes, and theirs
// become the preferences' destinations (WexUI::HostSwapHostStateExchange).
// The peripherals each hands over go to the others, which show them in the
// live devices store (WexUI::HostSwapDeviceExchange), and computers() is
// what this computer shows of the others. A registry that cannot be reached
// (no mDNS daemon) is said once and tried again at the next switch-on; so is
// a channel that cannot listen at all (its announcement withdrawn).
// Headsets move between this computer and its peers through the transfer
// driver (WexUI::HostSwapTransferDriver), made at start() over the channel
// while it runs: switched off, a running transfer ends as cancelled.
//
// GUARANTEES
// - start() follows the switch from then on; stop() (and the destructor)
//   ends following it and the channel, joining its threads; both from any
//   thread but the channel's own. Switched off, the other computers'
//   peripherals leave the store.
// - observeComputers() calls back, on any thread, after what computers()
//   gives may have changed: a connection, a host state, a peripheral, the
//   switch.
// - observeTransfers() calls back on the main queue after every change of a
//   transfer (transfers()->transfers() then reads them).
// - wakeUp() sends a computer's Wake-on-LAN packets on a worker and returns
//   at once; a failure is said.
//
//   HelperHostSwap hostSwap({.preferences = prefs, .hostState = state, .displayName = name, .say = say});
//   hostSwap.start();
//   ...
//   hostSwap.stop();

#include "WexUI/HostSwap/HostSwapRemoteComputer.hpp"
#include "WexCore/HostSwap/HostSwapTransferHardware.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Network/WakeOnLANTransport.hpp"
#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mdns {
class ServiceRegistry;
}
namespace platform::session {
class SystemSession;
}
namespace WexCore {
class HostSwapHostStateProvider;
class LiveDevicesStore;
class SyncedPreferences;
} // namespace WexCore
namespace WexUI {
class HostSwapChannel;
class HostSwapTransferDriver;
struct HostSwapTransferProgress;
} // namespace WexUI

namespace WexloHelper {

class HelperHostSwap {
public:
    struct Options {
        // Required: the keys and the switch.
        std::shared_ptr<WexCore::SyncedPreferences> preferences{};
        // Required: this computer's host id, wake state and addresses.
        std::shared_ptr<const WexCore::HostSwapHostStateProvider> hostState{};
        // Required: this computer's device record (kind host).
        std::function<WexFoundation::Device()> hostDevice{};
        // Calls back with true before the computer sleeps and false after it
        // wakes, until the token ends; none: never told.
        std::function<WexBase::Cancellable(std::function<void(bool sleeping)>)> observeSleep{};
        // This computer's name in its announcement.
        std::function<std::string()> displayName = [] { return std::string(); };
        // Default: the Avahi daemon. Throws ServiceRegistryError when it cannot.
        std::function<std::shared_ptr<platform::mdns::ServiceRegistry>()> connectRegistry{};
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // The live devices: what this computer shares, and where the other
        // computers' peripherals go; none: no peripherals travel.
        std::shared_ptr<WexCore::LiveDevicesStore> liveDevices{};
        // Default: the machine's interfaces and sockets.
        std::optional<WexFoundation::WakeOnLANTransport> wakeOnLAN{};
        // The Bluetooth of the transfers, made at start(); none: no transfers.
        std::function<std::optional<WexCore::HostSwapTransferHardware>()> transferHardware{};
        // This computer's own headset with that address, if any.
        std::function<std::optional<WexFoundation::Device>(const WexFoundation::WCBluetoothAddress&)> localPeripheral{};
        // The name the user reads for a device (plain text).
        std::function<std::string(const WexFoundation::Device&)> deviceName{};
        // Every change of a transfer, on the main queue.
        std::function<void(const WexUI::HostSwapTransferProgress&)> transferChanged{};
        // Tells the user the outcome of a re-pairing: a title and a body.
        std::function<void(const std::string&, const std::string&)> notify{};
    };

    using ObserveSleep = std::function<WexBase::Cancellable(std::function<void(bool sleeping)>)>;
    // observeSleep over the login session's PrepareForSleep.
    static ObserveSleep sleepOf(std::shared_ptr<platform::session::SystemSession> session);

    explicit HelperHostSwap(Options options);
    ~HelperHostSwap();
    HelperHostSwap(const HelperHostSwap&) = delete;
    HelperHostSwap& operator=(const HelperHostSwap&) = delete;

    void start();
    void stop();
    // Between start() and stop(); never waits for a switch under way.
    bool isStarted() const;
    // The running channel, or null while Host Swap is off.
    std::shared_ptr<WexUI::HostSwapChannel> channel() const;
    // The transfers (sending and receiving a headset), from start() on;
    // null before, or without transfer hardware.
    std::shared_ptr<WexUI::HostSwapTransferDriver> transfers() const;

    // This computer's destinations that are still paired, with their state
    // and peripherals; none while Host Swap is off.
    std::vector<WexUI::HostSwapRemoteComputer> computers() const;
    [[nodiscard]] WexBase::Cancellable observeComputers(std::function<void()> changed) const;
    [[nodiscard]] WexBase::Cancellable observeTransfers(std::function<void()> changed) const;
    // Wakes a destination with its stored Wake-on-LAN addresses.
    void wakeUp(const std::string& computerID);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace WexloHelper
