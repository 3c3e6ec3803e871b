#include "WexCore/Discovery/WexCentralManager.hpp"

#include <algorithm>
#include <utility>

namespace WexCore {

namespace le = platform::bluetooth::le;
using WexBase::Data;
using WexBase::UUID;

namespace {

constexpr std::uint64_t oneSecondInNanoseconds = 1'000'000'000;
// The latest "now" a temporary deadline is built from, so that the deadline
// stays below the permanent marker.
constexpr std::uint64_t latestDeadlineBase = ~std::uint64_t{0} - 1'000'000'001;

constexpr std::uint8_t dovezCompanyLow = 0x4C;
constexpr std::uint8_t dovezCompanyHigh = 0x00;

using OwnedTable = std::unique_ptr<DenyListTable>;

} // namespace

std::shared_ptr<WexCentralManager> WexCentralManager::make(std::shared_ptr<le::Central> backend,
                                                           std::weak_ptr<CentralManagerDelegate> delegate,
                                                           platform::dispatch::DispatchQueue queue, Options options) {
    return std::shared_ptr<WexCentralManager>(
        new WexCentralManager(std::move(backend), std::move(delegate), std::move(queue), options));
}

WexCentralManager::WexCentralManager(std::shared_ptr<le::Central> backend, std::weak_ptr<CentralManagerDelegate> delegate,
                                     platform::dispatch::DispatchQueue queue, Options options)
    : backend_(std::move(backend)), delegate_(std::move(delegate)), queue_(std::move(queue)), options_(options),
      clock_(options.clock != nullptr ? *options.clock : platform::dispatch::Clock::boottime()) {
    auto table = std::make_unique<DenyListTable>();
    WexBase::UnfairLockGuard guard(denyListLock_);
    denyListHashTable_ = std::move(table);
}

WexCentralManager::~WexCentralManager() {
    observations_.clear();
    bool scanning = false;
    {
        WexBase::UnfairLockGuard guard(scanLock_);
        scanning = scanOptions_.has_value();
    }
    if (scanning) backend_->stop();
    OwnedTable table;
    {
        WexBase::UnfairLockGuard guard(denyListLock_);
        table = std::move(denyListHashTable_);
    }
}

void WexCentralManager::start() {
    std::call_once(started_, [this] { observeBackend(); });
}

void WexCentralManager::observeBackend() {
    const std::weak_ptr<WexCentralManager> weak = weak_from_this();
    backend_->observeState([weak](le::CentralState state) {
        auto self = weak.lock();
        if (!self) return;
        self->queue_.async([self, state] {
            if (auto delegate = self->delegate_.lock()) delegate->centralManagerDidUpdateState(*self, state);
        });
    }).store(observations_);
    backend_->observeAdvertisements([weak](const le::Advertisement& report) {
        if (auto self = weak.lock()) self->handlePeripheralDiscovered(report);
    }).store(observations_);
    if (options_.enableFindMy) {
        backend_->findMy().observe([weak](const std::vector<le::FindMyPeripheral>& peripherals) {
            auto self = weak.lock();
            if (!self) return;
            self->queue_.async([self, peripherals] {
                if (auto delegate = self->delegate_.lock()) delegate->centralManagerDidUpdateFindMyPeripherals(*self, peripherals);
            });
        }).store(observations_);
    }
}

void WexCentralManager::setWexCentralDelegate(std::weak_ptr<WexCentralManagerDelegate> delegate) {
    WexBase::UnfairLockGuard guard(delegateLock_);
    wexCentralDelegate_ = std::move(delegate);
}

void WexCentralManager::setEnableFindMyAdvertisements(bool enable) {
    if (enableFindMy_.exchange(enable) == enable) return;
    clearDenyList();
    restartScanForNewTypes();
}

void WexCentralManager::setEnableOtherAdvertisementTypes(bool enable) {
    if (enableOther_.exchange(enable) == enable) return;
    clearDenyList();
    restartScanForNewTypes();
}

void WexCentralManager::restartScanForNewTypes() {
    std::optional<CentralScanOptions> options;
    {
        WexBase::UnfairLockGuard guard(scanLock_);
        options = scanOptions_;
    }
    if (options) backend_->start(scanRequest(*options));
}

le::CentralState WexCentralManager::state() const { return backend_->state(); }

le::ScanRequest WexCentralManager::scanRequest(const CentralScanOptions& options) const {
    return le::ScanRequest{
        .aggressive = options.allowDuplicates,
        .lowPower = options.lowPower,
        .priorityIdentifiers = {options.peers.begin(), options.peers.end()},
        .acceptFindMy = enableFindMy_.load(),
        .acceptOtherTypes = enableOther_.load(),
    };
}

void WexCentralManager::scanForPeripherals(const CentralScanOptions& options) {
    {
        WexBase::UnfairLockGuard guard(scanLock_);
        scanOptions_ = options;
    }
    backend_->start(scanRequest(options));
}

void WexCentralManager::stopScan() {
    {
        WexBase::UnfairLockGuard guard(scanLock_);
        scanOptions_.reset();
    }
    backend_->stop();
}

bool WexCentralManager::isScanning() const {
    {
        WexBase::UnfairLockGuard guard(scanLock_);
        if (!scanOptions_) return false;
    }
    return backend_->isScanning();
}

std::optional<Data> WexCentralManager::fetchAddressForPeripheral(const UUID& peripheral) const {
    const auto address = backend_->address(peripheral);
    if (!address) return std::nullopt;
    const auto& bytes = address->address.bytes();
    return Data(bytes.begin(), bytes.end());
}

// ---- Discovery hook ----------------------------------------------------------

void WexCentralManager::handlePeripheralDiscovered(const le::Advertisement& report) {
    const DenyListTable::Key denyKey = key(report.peripheral);
    if (shouldSuppress(denyKey)) return;

    const Data& data = report.manufacturerData;
    if (data.size() <= 3) {
        temporarilySuppress(denyKey);
        return;
    }
    if (data[0] != dovezCompanyLow || data[1] != dovezCompanyHigh) {
        permanentlySuppress(denyKey);
        return;
    }

    const auto loadDelegate = [](const std::shared_ptr<WexCentralManager>& self) {
        WexBase::UnfairLockGuard guard(self->delegateLock_);
        return self->wexCentralDelegate_.lock();
    };
    // Asked only for the optional callbacks: a proximity-pairing one looks
    // its delegate up on the queue.
    const auto currentDelegate = [this] {
        WexBase::UnfairLockGuard guard(delegateLock_);
        return wexCentralDelegate_.lock();
    };
    const std::uint8_t type = data[2];
    const int rssi = report.rssi;

    if (type == WexFoundation::WCProximityPairingParser::kTypeProximityPairing) {
        auto advertisement = ProximityPairingAdvertisement::decode(data);
        if (!advertisement) return;
        queue_.async([self = shared_from_this(), advertisement = std::move(*advertisement),
                      peripheral = Peripheral{report.peripheral, report.name}, rssi, loadDelegate,
                      refresh = report.isRefresh] {
            auto current = loadDelegate(self);
            if (!current) return;
            if (refresh) {
                current->wexCentralManagerProximityPairingRefresh(*self, peripheral.identifier, advertisement, peripheral,
                                                                  rssi);
            } else {
                current->wexCentralManagerProximityPairingAdv(*self, peripheral.identifier, advertisement, peripheral, rssi);
            }
        });
        return;
    }
    if (type == WexFoundation::WCProximityPairingParser::kTypeFindMy && enableFindMy_.load()) {
        WexFoundation::casemfg record{};
        if (!parser_.parseChargingCaseData(data, &record)) return;
        const auto delegate = currentDelegate();
        if (!delegate || !delegate->respondsToChargingCaseFindMyAdv()) return;
        queue_.async([self = shared_from_this(), data, record, peripheral = Peripheral{report.peripheral, report.name},
                      rssi, loadDelegate] {
            if (auto current = loadDelegate(self))
                current->wexCentralManagerChargingCaseFindMyAdv(*self, peripheral.identifier, data, record, peripheral, rssi);
        });
        return;
    }
    if (type != WexFoundation::WCProximityPairingParser::kTypeFindMy && enableOther_.load()) {
        // Other types are wanted: hand them on, never deny-list them.
        const auto delegate = currentDelegate();
        if (!delegate || !delegate->respondsToDovezAdv()) return;
        queue_.async([self = shared_from_this(), data, peripheral = Peripheral{report.peripheral, report.name}, rssi,
                      loadDelegate] {
            if (auto current = loadDelegate(self))
                current->wexCentralManagerDovezAdv(*self, peripheral.identifier, peripheral, data, rssi);
        });
        return;
    }
    permanentlySuppress(denyKey);
}

// ---- Deny list ---------------------------------------------------------------

std::uint64_t WexCentralManager::nowNanoseconds() const {
    const auto count = clock_.now().time_since_epoch().count();
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

bool WexCentralManager::shouldSuppress(const DenyListTable::Key& denyKey) {
    std::uint64_t value = 0;
    {
        WexBase::UnfairLockGuard guard(denyListLock_);
        value = denyListHashTable_->get(denyKey);
        if (value == 0) return false;
        if (value == permanentSuppression) return true;
    }
    // The clock is read outside the lock; the entry is removed only when it
    // still holds the deadline that was found expired.
    if (value > nowNanoseconds()) return true;
    WexBase::UnfairLockGuard guard(denyListLock_);
    if (denyListHashTable_->get(denyKey) == value) denyListHashTable_->remove(denyKey);
    return false;
}

void WexCentralManager::temporarilySuppress(const DenyListTable::Key& denyKey) {
    const std::uint64_t now = std::min(nowNanoseconds(), latestDeadlineBase);
    setDenyListValue(now + oneSecondInNanoseconds, denyKey);
}

void WexCentralManager::permanentlySuppress(const DenyListTable::Key& denyKey) { setDenyListValue(permanentSuppression, denyKey); }

void WexCentralManager::addToDenyList(const UUID& peripheral) { permanentlySuppress(key(peripheral)); }

void WexCentralManager::setDenyListValue(std::uint64_t value, const DenyListTable::Key& denyKey) {
    if (value == 0) return;
    OwnedTable retired;
    bool full = false;
    {
        WexBase::UnfairLockGuard guard(denyListLock_);
        full = denyListHashTable_->size() >= denyListLimit;
        if (!full) {
            denyListHashTable_->set(denyKey, value);
            return;
        }
    }
    // Full: keep the entries still in force (permanent ones and deadlines
    // not yet reached) in a fresh table; when they alone fill it, start empty.
    const std::uint64_t now = nowNanoseconds();
    auto fresh = std::make_unique<DenyListTable>();
    WexBase::UnfairLockGuard guard(denyListLock_);
    if (denyListHashTable_->size() >= denyListLimit) {
        denyListHashTable_->forEach([&](const DenyListTable::Key& kept, std::uint64_t keptValue) {
            if (keptValue == permanentSuppression || keptValue > now) fresh->set(kept, keptValue);
        });
        if (fresh->size() >= denyListLimit) fresh = std::make_unique<DenyListTable>();
        retired = std::exchange(denyListHashTable_, std::move(fresh));
    }
    denyListHashTable_->set(denyKey, value);
    // `retired` is destroyed after the guard has released the lock.
}

void WexCentralManager::clearDenyList() {
    auto fresh = std::make_unique<DenyListTable>();
    OwnedTable retired;
    {
        WexBase::UnfairLockGuard guard(denyListLock_);
        retired = std::exchange(denyListHashTable_, std::move(fresh));
    }
    retired.reset();
    std::shared_ptr<WexCentralManagerDelegate> delegate;
    {
        WexBase::UnfairLockGuard guard(delegateLock_);
        delegate = wexCentralDelegate_.lock();
    }
    if (!delegate || !delegate->respondsToDidResetPeripheralDenyList()) return;
    queue_.async([self = shared_from_this()] {
        std::shared_ptr<WexCentralManagerDelegate> current;
        {
            WexBase::UnfairLockGuard guard(self->delegateLock_);
            current = self->wexCentralDelegate_.lock();
        }
        if (current) current->wexCentralManagerDidResetPeripheralDenyList(*self);
    });
}

std::size_t WexCentralManager::denyListLength() const {
    WexBase::UnfairLockGuard guard(denyListLock_);
    return denyListHashTable_->size();
}

} // namespace WexCore
