#pragma once

// Which Bluetooth device an LE peripheral that sent a proximity-pairing
// advertisement is: its name, address and whether it is paired. Resolved
// from the classic client's paired devices, else from the peripheral's
// address and the paired-device directory (BlueZ), cached per peripheral
// identifier; peripherals that resolve to nothing are deny-listed in the
// attached central manager, so their advertisements stop at the hook.
//
// GUARANTEES
// - Every operation runs on the manager's serial queue, one at a time; the
//   public calls block until theirs has run, and run in place when called
//   from that queue's own work. The LE scanner over a central of this
//   manager keeps its state on the same queue (tableQueue()), so that its
//   look-ups are no hand-over at all.
// - A "com.dovez.bluetooth.pairing" notification (at most one a second)
//   empties the cache, clears the central manager's deny list and opens a
//   10 s window in which answers are neither cached nor deny-listed; a
//   notification inside the window does not extend it. The window is timed
//   on the clock given at creation.
// - A classic deviceNameChanged event empties the cache, nothing more.
// - Names are never logged ("<redacted>"), addresses only shortened.
//
//   auto manager = PairingIdentitiesManager::make(nullptr, {.classicClient = classic, .directory = directory});
//   manager->activate();
//   auto info = manager->identity(request);

#include "WexCore/Discovery/BLEScanEvent.hpp"
#include "WexCore/Discovery/ClassicDeviceClient.hpp"
#include "WexCore/Discovery/WexCentralManager.hpp"

#include "WexFoundation/Notifications/SystemNotificationStreamer.hpp"
#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace WexCore {

class PairingIdentitiesManager final : public CoreBluetoothBLEIdentityManager,
                                       public std::enable_shared_from_this<PairingIdentitiesManager> {
public:
    static constexpr const char* pairingNotification = "com.dovez.bluetooth.pairing";
    static constexpr auto cacheBypassWindow = std::chrono::seconds(10);

    struct Options {
        // The classic client's paired devices and name changes; required.
        std::shared_ptr<ClassicDeviceClient> classicClient{};
        // The paired devices behind peripheral addresses; none: only the
        // classic route can resolve.
        std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory{};
        // The pairing announcements of other processes (the paired-device
        // directory's), which drop the cached identities; none: only the
        // classic client's changes do.
        std::shared_ptr<WexFoundation::SystemNotificationStreamer> notifications{};
        // The window's clock; the steady clock when null. Copied: the holder keeps it alive.
        platform::dispatch::Clock* clock = nullptr;
        // The serial queue that owns the cache (and the state of the LE
        // scanner over it); its clock then times the window. None: a queue
        // of its own on `clock`.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    // Throws std::invalid_argument without the classic client.
    static std::shared_ptr<PairingIdentitiesManager> make(std::shared_ptr<WexCentralManager> central, Options options);
    ~PairingIdentitiesManager() override;

    void activate() override;
    void invalidate() override;
    void attach(std::shared_ptr<WexCentralManager> central) override;
    std::optional<DevicePairingInfo> identity(const BLEIdentityRequest& request) override;
    // The cached entry itself.
    std::shared_ptr<const DevicePairingInfo> sharedIdentity(const BLEIdentityRequest& request) override;
    void invalidateCachedIdentities() override;
    void invalidateCachedIdentity(const WexBase::UUID& peripheral) override;
    std::optional<platform::dispatch::DispatchQueue> tableQueue() const override { return queue_; }

    bool shouldIgnoreIdentityCache() const;
    std::size_t cachedIdentityCount() const;

private:
    struct IdentityResult {
        // Null when the peripheral has no identity; handed out shared.
        std::shared_ptr<const DevicePairingInfo> found{};
    };

    PairingIdentitiesManager(std::shared_ptr<WexCentralManager> central, Options options);
    std::optional<DevicePairingInfo> resolve(const BLEIdentityRequest& request);
    void handlePairingNotification(const std::string& name);
    void setShouldIgnoreIdentityCache(bool value);
    // Runs work on queue_: in place when already there, else waiting for it.
    template <class F>
    auto onQueue(F&& work) const {
        if (queue_.isCurrent()) return work();
        return queue_.sync(std::forward<F>(work));
    }

    const platform::log::Logger logger_;
    const std::shared_ptr<ClassicDeviceClient> classicClient_;
    const std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory_;
    const std::shared_ptr<WexFoundation::SystemNotificationStreamer> notifications_;
    const platform::dispatch::DispatchQueue queue_;
    const std::set<std::string> cacheInvalidatingNotifications_{pairingNotification};

    // Everything below belongs to queue_.
    std::map<WexBase::UUID, IdentityResult> cachedIdentitiesByDeviceID_;
    std::shared_ptr<WexCentralManager> central_;
    std::optional<std::jthread> notificationsTask_;
    std::optional<platform::dispatch::WorkItem> ignoreIdentityCacheTask_;
    bool shouldIgnoreIdentityCache_ = false;
    bool isClassicPeersObservationSetup_ = false;
    WexBase::Cancellable classicPeersObserver_;
};

} // namespace WexCore
