#pragma once

// Host Swap in the helper: while the preferences' isMultiHostEnabled is on,
// the channel to this computer's paired computers (WexUI::HostSwapChannel)
// runs over the local network's service registry, with the synced
// preferences as its keys; switched off, its listener and every connection
// close. Over the channel this computer's host state goes to its peers
// when a connection opens, before it sleeps and after it wakes, and theirs
// become the preferences' destinations (WexUI::HostSwapHostStateExchange).
// A registry that cannot be reached (no mDNS daemon) is said once and tried
// again at the next switch-on.
//
// GUARANTEES
// - start() follows the switch from then on; stop() (and the destructor)
//   ends following it and the channel, joining its threads; both from any
//   thread but the channel's own.
//
//   HelperHostSwap hostSwap({.preferences = prefs, .hostState = state, .displayName = name, .say = say});
//   hostSwap.start();
//   ...
//   hostSwap.stop();

#include "WexFoundation/Device/Device.hpp"
#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mdns {
class ServiceRegistry;
}
namespace WexCore {
class HostSwapHostStateProvider;
class SyncedPreferences;
} // namespace WexCore
namespace WexUI {
class HostSwapChannel;
}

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
    };

    explicit HelperHostSwap(Options options);
    ~HelperHostSwap();
    HelperHostSwap(const HelperHostSwap&) = delete;
    HelperHostSwap& operator=(const HelperHostSwap&) = delete;

    void start();
    void stop();
    // The running channel, or null while Host Swap is off.
    std::shared_ptr<WexUI::HostSwapChannel> channel() const;
    // The computers the channel is connected to now; none while off.
    std::vector<std::string> connectedPeers() const;
    // Calls `changed` (on the channel's queue, or the switching thread)
    // when a peer connects, goes or sends a message (its host state among
    // them) and when the channel starts or ends.
    [[nodiscard]] WexBase::Cancellable observeConnections(std::function<void()> changed);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace WexloHelper
