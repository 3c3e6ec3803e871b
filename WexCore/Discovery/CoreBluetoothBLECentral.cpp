#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"

#include "WexCore/Discovery/PairingIdentitiesManager.hpp"
#include "WexCore/Discovery/ProximityConversions.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Notifications/SystemNotificationStreamer.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <stdexcept>

namespace WexCore {

namespace le = platform::bluetooth::le;
using WexFoundation::AsyncStream;

namespace {

std::string centralStateLogDescription(le::CentralState state) { return le::rawValue(state); }

} // namespace

std::shared_ptr<CoreBluetoothBLECentral> CoreBluetoothBLECentral::make(
    std::shared_ptr<CoreBluetoothBLEIdentityManager> identityManager, std::shared_ptr<le::Central> backend,
    Options options) {
    if (!options.lowPowerMode) throw std::invalid_argument("CoreBluetoothBLECentral needs the low-power preference");
    if (!options.knowledge) throw std::invalid_argument("CoreBluetoothBLECentral needs the device knowledge");
    return std::shared_ptr<CoreBluetoothBLECentral>(
        new CoreBluetoothBLECentral(std::move(identityManager), std::move(backend), options));
}

std::shared_ptr<CoreBluetoothBLECentral> CoreBluetoothBLECentral::makeDefault(
    std::shared_ptr<ClassicDeviceClient> classicClient, std::shared_ptr<platform::notify::NotifyCenter> notifications,
    Options options) {
    auto bluez = platform::bluetooth::BluezObjectManager::connect();
    auto directory = std::make_shared<platform::bluetooth::BluezPairedDeviceDirectory>(bluez, notifications);
    auto identities = PairingIdentitiesManager::make(
        nullptr, {.classicClient = std::move(classicClient),
                  .directory = std::move(directory),
                  .notifications = WexFoundation::SystemNotificationStreamer::make(std::move(notifications))});
    return make(std::move(identities), le::BluezCentral::create(std::move(bluez)), options);
}

CoreBluetoothBLECentral::CoreBluetoothBLECentral(std::shared_ptr<CoreBluetoothBLEIdentityManager> identityManager,
                                                 std::shared_ptr<le::Central> backend, Options options)
    : logger_(CoreDiskLog::bluetooth().prefixed("CoreBluetoothBLECentral")), identityManager_(std::move(identityManager)),
      backend_(std::move(backend)), options_(options),
      clock_(options.clock != nullptr ? *options.clock : platform::dispatch::Clock::boottime()),
      defaults_(options.standardDefaults != nullptr ? *options.standardDefaults : platform::defaults::Defaults::standard()),
      knowledge_(options.knowledge),
      scanQueue_("scanQueue"),
      centralQueue_("CentralManager", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}),
      scanContinuations_(std::make_shared<const ScanFeeds>()), nextStreamID_(0), wantsScan_(false) {
    BLEScanParameters parameters;
    parameters.lowPowerMode = *options.lowPowerMode;
    currentScanParameters_.setValue(parameters);
}

CoreBluetoothBLECentral::~CoreBluetoothBLECentral() {
    if (auto central = central_.value()) central->stopScan();
    // A task that still held the identity manager could outlive the owner of
    // what the manager holds (a replay backend, its clock).
    WexBase::UnfairUniqueLock held(identityTasksLock_);
    while (runningIdentityTasks_ > 0) identityTasksEnded_.wait(held);
}

void CoreBluetoothBLECentral::startIdentityTask(std::function<void(CoreBluetoothBLEIdentityManager&)> call) {
    {
        WexBase::UnfairLockGuard guard(identityTasksLock_);
        ++runningIdentityTasks_;
    }
    WexFoundation::Task<>::start([this, manager = identityManager_, call = std::move(call)]() mutable {
        try {
            call(*manager);
        } catch (...) {
            logger_.log("Identity manager call failed");
        }
        // Let go of the manager before the end may go on.
        manager.reset();
        call = nullptr;
        WexBase::UnfairLockGuard guard(identityTasksLock_);
        --runningIdentityTasks_;
        identityTasksEnded_.notify_all();
    });
}

bool CoreBluetoothBLECentral::findMyDisabled() const {
    return defaults_.boolForKey("WMDisableFindMyDeviceSupport").value_or(false);
}

bool CoreBluetoothBLECentral::priorityFilterDisabled() const {
    return defaults_.boolForKey("WMDisablePriorityDeviceIDHardwareFilter").value_or(false);
}

// ---- Streams -----------------------------------------------------------------

AsyncStream<le::CentralState> CoreBluetoothBLECentral::state() {
    auto made = AsyncStream<le::CentralState>::make();
    auto& feed = made.second;
    const auto id = nextStreamID_.withLock([](std::uint64_t& next) { return next++; });
    feed.onTermination([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) self->stateContinuations_.withLock([&](auto& feeds) { feeds.erase(id); });
    });
    stateContinuations_.withLock([&](auto& feeds) { feeds.emplace(id, feed); });
    return std::move(made.first);
}

AsyncStream<BLEScanEvent> CoreBluetoothBLECentral::scan() {
    auto made = AsyncStream<BLEScanEvent>::make();
    auto& feed = made.second;
    const auto id = nextStreamID_.withLock([](std::uint64_t& next) { return next++; });
    feed.onTermination([weak = weak_from_this(), id] {
        if (auto self = weak.lock()) {
            self->scanContinuations_.withLock([&](auto& feeds) {
                auto next = std::make_shared<ScanFeeds>(*feeds);
                next->erase(id);
                feeds = std::move(next);
            });
        }
    });
    scanContinuations_.withLock([&](auto& feeds) {
        auto next = std::make_shared<ScanFeeds>(*feeds);
        next->emplace(id, feed);
        feeds = std::move(next);
    });
    requestScan();
    return std::move(made.first);
}

void CoreBluetoothBLECentral::send(BLEScanEvent event) {
    const auto feeds = scanContinuations_.value();
    if (feeds->empty()) return;
    // Counted before the consumers can see it.
    ++sentEvents_;
    // Each stream but the last takes a copy; the last takes the event.
    const auto last = std::prev(feeds->end());
    for (auto each = feeds->begin(); each != last; ++each) each->second.yield(event);
    last->second.yield(std::move(event));
}

bool CoreBluetoothBLECentral::isCurrent(const WexCentralManager& central) const {
    return central_.withLock([&](const std::shared_ptr<WexCentralManager>& current) { return current.get() == &central; });
}

// ---- Scanning ----------------------------------------------------------------

void CoreBluetoothBLECentral::requestScan() {
    wantsScan_.setValue(true);
    if (auto central = central_.value()) {
        if (central->state() == le::CentralState::poweredOn) {
            submitScanStart();
        } else {
            logger_.log("Central not ready yet, waiting");
        }
        return;
    }
    const bool findMyOff = findMyDisabled();
    logger_.log(findMyOff ? "Preparing central manager (fm disabled)" : "Preparing central manager (fm enabled)");
    auto central = WexCentralManager::make(backend_, weak_from_this(), centralQueue_,
                                           {.enableFindMy = !findMyOff, .clock = &clock_});
    central_.setValue(central);
    startIdentityTask([central](CoreBluetoothBLEIdentityManager& manager) { manager.attach(central); });
    central->setEnableFindMyAdvertisements(!findMyOff);
    central->setWexCentralDelegate(weak_from_this());
    startIdentityTask([](CoreBluetoothBLEIdentityManager& manager) { manager.activate(); });
    central->start();
    // The scan starts when the manager reports poweredOn.
}

void CoreBluetoothBLECentral::submitScanStart() {
    scanQueue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startScan();
    });
}

void CoreBluetoothBLECentral::startScan() {
    const BLEScanParameters parameters = currentScanParameters_.value();
    logger_.log("Activating scan with parameters: " + parameters.description());
    const auto central = central_.value();
    if (!central || central->state() != le::CentralState::poweredOn) return;
    if (central->isScanning()) central->stopScan();
    if (parameters.aggressiveReasons.empty()) {
        logger_.log("Starting normal scan");
    } else {
        std::vector<std::string> reasons;
        for (const auto reason : parameters.aggressiveReasons) reasons.push_back(rawValue(reason));
        logger_.log(fmt::format("Starting aggressive scan: {}", fmt::join(reasons, ", ")));
    }
    const auto options = scanOptions(parameters, !priorityFilterDisabled());
    central->setEnableOtherAdvertisementTypes(parameters.allowAnyDovezAdvertisementType);
    central->scanForPeripherals(options);
    send({BLEScanEvent::ScanStarted{parameters}});
}

void CoreBluetoothBLECentral::update(const std::function<void(BLEScanParameters&)>& edit) {
    const bool changed = currentScanParameters_.withLock([&](BLEScanParameters& parameters) {
        BLEScanParameters copy = parameters;
        edit(copy);
        if (copy == parameters) return false;
        parameters = std::move(copy);
        return true;
    });
    if (changed && wantsScan_.value()) submitScanStart();
}

void CoreBluetoothBLECentral::stopScan() {
    auto central = central_.value();
    if (!wantsScan_.value() && (!central || !central->isScanning())) {
        send({BLEScanEvent::ScanStopped{}});
        return;
    }
    logger_.log("Stopping scan");
    wantsScan_.setValue(false);
    if (central) central->stopScan();
    central_.setValue(nullptr);
    startIdentityTask([](CoreBluetoothBLEIdentityManager& manager) { manager.invalidate(); });
    send({BLEScanEvent::ScanStopped{}});
}

// ---- Identity ----------------------------------------------------------------

std::optional<DevicePairingInfo> CoreBluetoothBLECentral::identity(const BLEIdentityRequest& request) {
    return identityManager_->identity(request);
}

std::shared_ptr<const DevicePairingInfo> CoreBluetoothBLECentral::sharedIdentity(const BLEIdentityRequest& request) {
    return identityManager_->sharedIdentity(request);
}

void CoreBluetoothBLECentral::invalidateCachedIdentities() { identityManager_->invalidateCachedIdentities(); }

void CoreBluetoothBLECentral::invalidateCachedIdentity(const WexBase::UUID& peripheral) {
    identityManager_->invalidateCachedIdentity(peripheral);
}

// ---- Manager callbacks (on centralQueue_) ---------------------------------------

void CoreBluetoothBLECentral::centralManagerDidUpdateState(WexCentralManager& central, le::CentralState state) {
    // A manager dropped by stopScan() may still have callbacks queued.
    if (!isCurrent(central)) return;
    logger_.log("Central state: " + centralStateLogDescription(state));
    const auto feeds = stateContinuations_.value();
    for (const auto& [id, feed] : feeds) feed.yield(state);
    if (state == le::CentralState::poweredOn) {
        if (wantsScan_.value()) submitScanStart();
    } else {
        send({BLEScanEvent::ScanStopped{}});
    }
}

void CoreBluetoothBLECentral::centralManagerDidUpdateFindMyPeripherals(
    WexCentralManager& central, const std::vector<le::FindMyPeripheral>& peripherals) {
    if (!isCurrent(central)) return;
    if (findMyDisabled() || peripherals.empty()) return;
    std::vector<FindMyPeer> peers;
    for (const auto& peripheral : peripherals) {
        if (auto peer = FindMyPeer::make(peripheral, &central)) peers.push_back(std::move(*peer));
    }
    send({BLEScanEvent::FindMyPeers{std::move(peers)}});
}

void CoreBluetoothBLECentral::sendChargingCase(const Peripheral& peripheral, const WexFoundation::casemfg& record,
                                               int rssi) {
    if (auto smartCase = makeSmartChargingCaseDevice(peripheral, record, rssi, *knowledge_)) {
        send({BLEScanEvent::ChargingCaseFindMy{std::move(*smartCase)}});
    }
}

void CoreBluetoothBLECentral::wexCentralManagerProximityPairingAdv(WexCentralManager& central, const WexBase::UUID&,
                                                                   const ProximityPairingAdvertisement& advertisement,
                                                                   const Peripheral& peripheral, int rssi) {
    if (!isCurrent(central)) return;
    // A charging case of a known product advertises its state in the same
    // element type; its record is the payload's first seven bytes.
    if (const auto caseRecord = advertisement.chargingCaseRecord();
        caseRecord && knowledge_->chargingCaseProperties(caseRecord->pid())) {
        sendChargingCase(peripheral, *caseRecord, rssi);
        return;
    }
    send({BLEScanEvent::ProximityPairingData{peripheral, advertisement, rssi}});
}

void CoreBluetoothBLECentral::wexCentralManagerProximityPairingRefresh(WexCentralManager& central, const WexBase::UUID&,
                                                                       const ProximityPairingAdvertisement& advertisement,
                                                                       const Peripheral& peripheral, int rssi) {
    if (!isCurrent(central)) return;
    send({BLEScanEvent::ProximityPairingData{peripheral, advertisement, rssi, true}});
}

void CoreBluetoothBLECentral::wexCentralManagerChargingCaseFindMyAdv(WexCentralManager& central, const WexBase::UUID&,
                                                                     const WexBase::Data&,
                                                                     const WexFoundation::casemfg& record,
                                                                     const Peripheral& peripheral, int rssi) {
    if (!isCurrent(central)) return;
    sendChargingCase(peripheral, record, rssi);
}

void CoreBluetoothBLECentral::wexCentralManagerDovezAdv(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                        const Peripheral&, const WexBase::Data& mfgData, int rssi) {
    if (!isCurrent(central)) return;
    if (!currentScanParameters_.value().allowAnyDovezAdvertisementType) return;
    send({BLEScanEvent::DovezAdvertisement{deviceUUID, rssi, mfgData}});
}

void CoreBluetoothBLECentral::wexCentralManagerDidResetPeripheralDenyList(WexCentralManager& central) {
    if (!isCurrent(central)) return;
    logger_.log("Deny list reset");
    send({BLEScanEvent::DenyListReset{}});
}

} // namespace WexCore
