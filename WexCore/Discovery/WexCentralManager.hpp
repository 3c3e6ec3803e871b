#pragma once

// The central manager of the LE discovery road: it sits on an LE backend
// (platform::bluetooth::le::Central), takes every advertisement report in its
// discovery hook, keeps only Dovez manufacturer data it was asked for,
// decodes proximity-pairing and charging-case records, remembers peripherals
// not worth looking at again in a deny list, and reports what it accepted to
// its WexCentralManagerDelegate. State changes and Find My peripherals go to
// the CentralManagerDelegate given at creation.
//
// GUARANTEES
// - Every delegate callback runs on the delegate queue given at creation,
//   never inside the hook; with a serial queue, in the order the backend
//   reported (a concurrent queue would reorder advertisements). Delegates are
//   held weakly; a callback for a delegate that is gone is dropped.
// - The deny list maps the 16 bytes of a peripheral identifier to "suppressed
//   until" (nanoseconds of the clock, the boot-time clock by default, which
//   keeps counting during sleep) or "suppressed for good". It never holds
//   more than 4,096 entries: at that size expired entries are swept, and
//   when that frees nothing the list starts empty (silently).
// - Changing the accepted advertisement types (Find My, other types) clears
//   the deny list, so a peripheral suppressed for a type that was not wanted
//   then is looked at again.
// - Thread-safe; the hook may run concurrently with deny-list calls.
//
//   auto manager = WexCentralManager::make(backend, stateDelegate, queue);
//   manager->setWexCentralDelegate(delegate);
//   manager->start();                 // state, reports and Find My from now on
//   manager->scanForPeripherals(CentralScanOptions{});

#include "WexCore/Discovery/Peripheral.hpp"
#include "WexCore/Discovery/ProximityPairingAdvertisement.hpp"
#include "WexCore/Discovery/DenyListTable.hpp"

#include "WexFoundation/Device/WCProximityPairingParser.hpp"
#include "platform/bluetooth/le/Central.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace WexCore {

class WexCentralManager;

// What the platform's own central-manager delegate receives: state and Find
// My peripherals.
class CentralManagerDelegate {
public:
    virtual ~CentralManagerDelegate() = default;
    virtual void centralManagerDidUpdateState(WexCentralManager& central, platform::bluetooth::le::CentralState state) = 0;
    virtual void centralManagerDidUpdateFindMyPeripherals(
        WexCentralManager& central, const std::vector<platform::bluetooth::le::FindMyPeripheral>& peripherals) = 0;
};

// The accepted advertisements, decoded once here: a proximity-pairing one
// carries its record, layout and bytes (as received, company identifier
// included) in one value. The optional callbacks are sent only to a delegate
// whose respondsTo… answers true.
class WexCentralManagerDelegate {
public:
    virtual ~WexCentralManagerDelegate() = default;

    virtual void wexCentralManagerProximityPairingAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                      const ProximityPairingAdvertisement& advertisement,
                                                      const Peripheral& peripheral, int rssi) = 0;

    // The backend's "still here" repeat of a proximity-pairing advertisement.
    virtual void wexCentralManagerProximityPairingRefresh(WexCentralManager&, const WexBase::UUID&,
                                                          const ProximityPairingAdvertisement&, const Peripheral&, int) {}

    virtual bool respondsToChargingCaseFindMyAdv() const { return false; }
    virtual void wexCentralManagerChargingCaseFindMyAdv(WexCentralManager&, const WexBase::UUID&, const WexBase::Data&,
                                                        const WexFoundation::casemfg&, const Peripheral&, int) {}

    // Dovez advertisements of other type bytes, while enableOtherAdvertisementTypes.
    virtual bool respondsToDovezAdv() const { return false; }
    virtual void wexCentralManagerDovezAdv(WexCentralManager&, const WexBase::UUID&, const Peripheral&,
                                           const WexBase::Data&, int) {}

    virtual bool respondsToDidResetPeripheralDenyList() const { return false; }
    virtual void wexCentralManagerDidResetPeripheralDenyList(WexCentralManager&) {}
};

// What a scan asks of the central manager (duplicates, active scanning, low
// power, priority peripherals), and the backend request they become.
struct CentralScanOptions {
    bool allowDuplicates = false;
    bool activeScan = false;
    bool requiresActive = false;
    bool latencyCritical = false;
    bool cacheResults = true;
    // Keep the radio light (shorter windows, no continuous discovery).
    bool lowPower = false;
    // Peripherals to look for first.
    std::vector<WexBase::UUID> peers{};

    friend bool operator==(const CentralScanOptions&, const CentralScanOptions&) = default;
};

class WexCentralManager : public std::enable_shared_from_this<WexCentralManager> {
public:
    // The deny-list value of a permanent entry.
    static constexpr std::uint64_t permanentSuppression = ~std::uint64_t{0};
    // The deny list starts again at this many entries.
    static constexpr std::size_t denyListLimit = 4096;

    struct Options {
        // Observe the backend's Find My peripherals.
        bool enableFindMy = true;
        // Deny-list deadlines; the boot-time clock when null. Copied: the holder keeps it alive.
        platform::dispatch::Clock* clock = nullptr;
    };

    // `queue` runs every delegate callback (pass a serial queue).
    static std::shared_ptr<WexCentralManager> make(std::shared_ptr<platform::bluetooth::le::Central> backend,
                                                   std::weak_ptr<CentralManagerDelegate> delegate,
                                                   platform::dispatch::DispatchQueue queue, Options options);
    static std::shared_ptr<WexCentralManager> make(std::shared_ptr<platform::bluetooth::le::Central> backend,
                                                   std::weak_ptr<CentralManagerDelegate> delegate,
                                                   platform::dispatch::DispatchQueue queue) {
        return make(std::move(backend), std::move(delegate), std::move(queue), Options{});
    }
    ~WexCentralManager();
    WexCentralManager(const WexCentralManager&) = delete;
    WexCentralManager& operator=(const WexCentralManager&) = delete;

    // Begins taking the backend's state (the current one first), reports and
    // Find My peripherals. Once only; the owner calls it after keeping the
    // manager, so that no callback can come before the owner knows it.
    void start();

    void setWexCentralDelegate(std::weak_ptr<WexCentralManagerDelegate> delegate);
    bool enableFindMyAdvertisements() const { return enableFindMy_.load(); }
    void setEnableFindMyAdvertisements(bool enable);
    bool enableOtherAdvertisementTypes() const { return enableOther_.load(); }
    void setEnableOtherAdvertisementTypes(bool enable);

    platform::bluetooth::le::CentralState state() const;
    void scanForPeripherals(const CentralScanOptions& options);
    void stopScan();
    bool isScanning() const;
    // The backend request the options and the accepted types make.
    platform::bluetooth::le::ScanRequest scanRequest(const CentralScanOptions& options) const;

    // The six address bytes of a peripheral the backend knows, or none.
    std::optional<WexBase::Data> fetchAddressForPeripheral(const WexBase::UUID& peripheral) const;
    // Whether fetchAddressForPeripheral can answer at all: always on Linux.
    static bool supportsRetrieveAddress() { return true; }

    // ---- The discovery hook and the deny list ----
    void handlePeripheralDiscovered(const platform::bluetooth::le::Advertisement& report);

    bool shouldSuppress(const DenyListTable::Key& key);
    void temporarilySuppress(const DenyListTable::Key& key);
    void permanentlySuppress(const DenyListTable::Key& key);
    void setDenyListValue(std::uint64_t value, const DenyListTable::Key& key);
    void addToDenyList(const WexBase::UUID& peripheral);
    // Starts an empty list and tells the delegate (when it responds).
    void clearDenyList();
    std::size_t denyListLength() const;

    static DenyListTable::Key key(const WexBase::UUID& identifier) { return identifier.bytes(); }

private:
    WexCentralManager(std::shared_ptr<platform::bluetooth::le::Central> backend,
                      std::weak_ptr<CentralManagerDelegate> delegate, platform::dispatch::DispatchQueue queue,
                      Options options);
    void observeBackend();
    std::uint64_t nowNanoseconds() const;
    void restartScanForNewTypes();

    const std::shared_ptr<platform::bluetooth::le::Central> backend_;
    const std::weak_ptr<CentralManagerDelegate> delegate_;
    const platform::dispatch::DispatchQueue queue_;
    const Options options_;
    platform::dispatch::Clock clock_;
    const WexFoundation::WCProximityPairingParser parser_;
    std::atomic<bool> enableFindMy_{false};
    std::atomic<bool> enableOther_{false};

    mutable WexBase::UnfairLock delegateLock_;
    std::weak_ptr<WexCentralManagerDelegate> wexCentralDelegate_ WEX_GUARDED_BY(delegateLock_);

    mutable WexBase::UnfairLock denyListLock_;
    std::unique_ptr<DenyListTable> denyListHashTable_ WEX_GUARDED_BY(denyListLock_);

    mutable WexBase::UnfairLock scanLock_;
    std::optional<CentralScanOptions> scanOptions_ WEX_GUARDED_BY(scanLock_);

    std::once_flag started_;
    std::vector<WexBase::Cancellable> observations_;
};

} // namespace WexCore
