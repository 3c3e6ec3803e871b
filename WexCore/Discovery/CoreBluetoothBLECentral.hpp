#pragma once

// The LE central: the one road from the LE backend to the scanner. It makes a
// WexCentralManager when scanning is first wanted and drops it when scanning
// stops (so each scan starts with an empty deny list), turns the manager's
// callbacks into BLEScanEvents on every open scan stream, reports the
// backend's state on state streams, maps BLEScanParameters onto the
// backend's scan request, and forwards identity requests to its identity
// manager.
//
// GUARANTEES
// - Every event is sent to every scan stream registered at that moment;
//   streams buffer without bound. A stream returned by scan() is registered
//   before scanning is asked for, so it sees that scan's scanStarted.
// - Manager callbacks run on the serial queue "CentralManager", so
//   advertisements keep the backend's order; scan starts run one after
//   another on their own serial queue.
// - Identity requests go to the identity manager, and tableQueue() is its
//   queue.
// - Identity-manager calls (attach, activate, invalidate) run as tasks of
//   their own; nothing orders them. The central's end waits for those still
//   running, so none keeps the identity manager (and what it holds, such as
//   the backend) alive after the central.
// - Switches in the standard defaults: WMDisableFindMyDeviceSupport (no Find
//   My advertisements or peers), WMDisablePriorityDeviceIDHardwareFilter (no
//   priority peripherals handed to the backend).
//
//   auto central = CoreBluetoothBLECentral::make(identityManager, backend, {.lowPowerMode = false, .knowledge = knowledge});
//   auto events = central->scan();
//   while (auto event = events.next(stop)) handle(*event);

#include "WexCore/Discovery/BLEScanEvent.hpp"
#include "WexCore/Discovery/WexCentralManager.hpp"

#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>

namespace WexFoundation {
class DeviceKnowledgeManager;
}
namespace platform::notify {
class NotifyCenter;
}

namespace WexCore {

class ClassicDeviceClient;

class CoreBluetoothBLECentral final : public BLECentral,
                                      public CentralManagerDelegate,
                                      public WexCentralManagerDelegate,
                                      public std::enable_shared_from_this<CoreBluetoothBLECentral> {
public:
    struct Options {
        // Where the switches are read; the process's standard defaults when null.
        platform::defaults::Defaults* standardDefaults = nullptr;
        // The deny list's clock; the boot-time clock when null. Copied.
        platform::dispatch::Clock* clock = nullptr;
        // The low-power preference (the synced isLowPowerProximityEnabled)
        // the first scan parameters carry; required.
        std::optional<bool> lowPowerMode{};
        // Which products have smart charging cases; required.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
    };

    // Throws std::invalid_argument without the low-power preference or the knowledge.
    static std::shared_ptr<CoreBluetoothBLECentral> make(std::shared_ptr<CoreBluetoothBLEIdentityManager> identityManager,
                                                         std::shared_ptr<platform::bluetooth::le::Central> backend,
                                                         Options options);
    // The system's LE central: BlueZ's LE backend, and a new pairing
    // identities manager (no central manager yet) over the classic client and
    // BlueZ's paired devices, which posts the pairing notification to
    // `notifications`. Throws platform::bluetooth::BluetoothError without a
    // system bus.
    static std::shared_ptr<CoreBluetoothBLECentral> makeDefault(std::shared_ptr<ClassicDeviceClient> classicClient,
                                                                std::shared_ptr<platform::notify::NotifyCenter> notifications,
                                                                Options options);
    ~CoreBluetoothBLECentral() override;

    // BLECentral
    WexFoundation::AsyncStream<platform::bluetooth::le::CentralState> state() override;
    WexFoundation::AsyncStream<BLEScanEvent> scan() override;
    void update(const std::function<void(BLEScanParameters&)>& edit) override;
    void stopScan() override;
    std::optional<DevicePairingInfo> identity(const BLEIdentityRequest& request) override;
    std::shared_ptr<const DevicePairingInfo> sharedIdentity(const BLEIdentityRequest& request) override;
    void invalidateCachedIdentities() override;
    void invalidateCachedIdentity(const WexBase::UUID& peripheral) override;
    std::optional<platform::dispatch::DispatchQueue> tableQueue() const override { return identityManager_->tableQueue(); }

    // Returns once the work its queues hold (and the work that queues) has
    // run: lets a tool or a test play a replay step by step.
    void waitForQueuedWork() const {
        centralQueue_.sync([] {});
        scanQueue_.sync([] {});
        centralQueue_.sync([] {});
    }

    // Scan events sent to at least one open stream: with one stream, how many
    // its consumer has to take.
    std::uint64_t sentEventCount() const { return sentEvents_.load(); }

    BLEScanParameters currentScanParameters() const { return currentScanParameters_.value(); }
    bool wantsScan() const { return wantsScan_.value(); }
    std::shared_ptr<WexCentralManager> central() const { return central_.value(); }

    // CentralManagerDelegate
    void centralManagerDidUpdateState(WexCentralManager& central, platform::bluetooth::le::CentralState state) override;
    void centralManagerDidUpdateFindMyPeripherals(
        WexCentralManager& central, const std::vector<platform::bluetooth::le::FindMyPeripheral>& peripherals) override;

    // WexCentralManagerDelegate
    void wexCentralManagerProximityPairingAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                              const ProximityPairingAdvertisement& advertisement,
                                              const Peripheral& peripheral, int rssi) override;
    void wexCentralManagerProximityPairingRefresh(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                  const ProximityPairingAdvertisement& advertisement,
                                                  const Peripheral& peripheral, int rssi) override;
    bool respondsToChargingCaseFindMyAdv() const override { return true; }
    void wexCentralManagerChargingCaseFindMyAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                const WexBase::Data& mfgData,
                                                const WexFoundation::casemfg& advertisement,
                                                const Peripheral& peripheral, int rssi) override;
    bool respondsToDovezAdv() const override { return true; }
    void wexCentralManagerDovezAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                   const Peripheral& peripheral, const WexBase::Data& mfgData, int rssi) override;
    bool respondsToDidResetPeripheralDenyList() const override { return true; }
    void wexCentralManagerDidResetPeripheralDenyList(WexCentralManager& central) override;

private:
    CoreBluetoothBLECentral(std::shared_ptr<CoreBluetoothBLEIdentityManager> identityManager,
                            std::shared_ptr<platform::bluetooth::le::Central> backend, Options options);

    bool findMyDisabled() const;
    bool priorityFilterDisabled() const;
    void requestScan();
    void submitScanStart();
    void startScan();
    void send(BLEScanEvent event);
    // The manager is the one in use (a dropped one may still have callbacks queued).
    bool isCurrent(const WexCentralManager& central) const;
    void sendChargingCase(const Peripheral& peripheral, const WexFoundation::casemfg& record, int rssi);
    // Runs `call` on the identity manager as a task that the end waits for.
    void startIdentityTask(std::function<void(CoreBluetoothBLEIdentityManager&)> call);

    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<CoreBluetoothBLEIdentityManager> identityManager_;
    const std::shared_ptr<platform::bluetooth::le::Central> backend_;
    const Options options_;
    // The deny list's clock, copied: the central manager is made later, when
    // the clock given in the options may have ended.
    platform::dispatch::Clock clock_;
    platform::defaults::Defaults& defaults_;
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    const platform::dispatch::DispatchQueue scanQueue_;
    const platform::dispatch::DispatchQueue centralQueue_;

    using StateFeed = WexFoundation::AsyncStream<platform::bluetooth::le::CentralState>::Feed;
    using ScanFeed = WexFoundation::AsyncStream<BLEScanEvent>::Feed;
    WexFoundation::ThreadSafe<std::map<std::uint64_t, StateFeed>> stateContinuations_;
    using ScanFeeds = std::map<std::uint64_t, ScanFeed>;
    // Replaced, never changed in place, so an event takes the streams without copying them.
    WexFoundation::ThreadSafe<std::shared_ptr<const ScanFeeds>> scanContinuations_;
    WexFoundation::ThreadSafe<std::uint64_t> nextStreamID_;
    WexFoundation::ThreadSafe<std::shared_ptr<WexCentralManager>> central_;
    WexFoundation::ThreadSafe<BLEScanParameters> currentScanParameters_;
    WexFoundation::ThreadSafe<bool> wantsScan_;
    std::atomic<std::uint64_t> sentEvents_{0};
    WexBase::UnfairLock identityTasksLock_;
    std::condition_variable_any identityTasksEnded_;
    std::size_t runningIdentityTasks_ WEX_GUARDED_BY(identityTasksLock_) = 0;
};

} // namespace WexCore
