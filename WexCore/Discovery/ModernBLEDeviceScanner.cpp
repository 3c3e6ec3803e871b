#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexCore/Discovery/BluetoothLog.hpp"
#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Telemetry/WexTelemetryManager.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Device;

namespace {

// Without a sender of its own, the scanner reports to the shared telemetry manager.
ModernBLEDeviceScanner::Options scannerOptionsWithTelemetry(ModernBLEDeviceScanner::Options options) {
    if (!options.sendTelemetry) {
        options.sendTelemetry = [](const PentoTriggeredSignal& signal) {
            WexFoundation::WexTelemetryManager::shared()->signal(signal);
        };
    }
    return options;
}

} // namespace

std::shared_ptr<ModernBLEDeviceScanner> ModernBLEDeviceScanner::make(
    BLEProximityEngineSettings settings, std::shared_ptr<BLECentral> central,
    std::shared_ptr<BLEDevicePairingObserver> pairingObserver,
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> registry, Options options) {
    return std::shared_ptr<ModernBLEDeviceScanner>(new ModernBLEDeviceScanner(
        std::move(settings), std::move(central), std::move(pairingObserver), std::move(registry), options));
}

ModernBLEDeviceScanner::ModernBLEDeviceScanner(BLEProximityEngineSettings settings, std::shared_ptr<BLECentral> central,
                                               std::shared_ptr<BLEDevicePairingObserver> pairingObserver,
                                               std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> registry,
                                               Options options)
    : options_(scannerOptionsWithTelemetry(options)), clock_(options.clock != nullptr ? *options.clock : platform::dispatch::Clock::boottime()),
      aggregator_(options.aggregator != nullptr ? *options.aggregator : HeadsetStatusAggregator::shared()),
      standardDefaults_(options.standardDefaults != nullptr ? *options.standardDefaults
                                                            : platform::defaults::Defaults::standard()),
      clockOrigin_(clock_.now()), dateOrigin_(WexBase::Date{std::floor(WexBase::Date::now().secondsSinceReferenceDate)}), settings_(std::move(settings)),
      central_(std::move(central)), pairingObserver_(std::move(pairingObserver)),
      deviceDescriptions_(std::move(registry)), logger_(BLEProximityEngineSubsystemName(), "ModernBLEDeviceScanner"),
      diagnosticsLogger_(bluetoothLog().prefixed("ModernBLEDeviceScanner")), isScanning_(false),
      forceAggressiveScan_(false), callbackQueue_(platform::dispatch::mainQueue()) {}

ModernBLEDeviceScanner::~ModernBLEDeviceScanner() {
    if (auto task = scanTask_.value()) task->cancel();
    cancelDeviceLostTimer();
}

double ModernBLEDeviceScanner::now() const {
    return dateOrigin_.secondsSinceReferenceDate + std::chrono::duration<double>(clock_.now() - clockOrigin_).count();
}

// ---- Activation ----------------------------------------------------------------

void ModernBLEDeviceScanner::activate() {
    logger_.debug("activate()");
    if (dynamic_cast<ClassicDevicePairingObserver*>(pairingObserver_.get()) != nullptr) {
        ClassicDeviceClient::shared()->activate();
    }
    const bool lowPower = options_.lowPowerMode.value_or(
        WexFoundation::wexloGroupDefaults().boolForKey("isLowPowerProximityEnabled").value_or(false));
    central_->update([lowPower](BLEScanParameters& parameters) { parameters.lowPowerMode = lowPower; });

    // The stream is registered here, so it sees the scan start it asks for.
    auto stream = central_->scan();
    // The task handles each event itself, one after another in stream order:
    // a hop to a queue of its own per event would only add a thread wake-up.
    auto task = WexFoundation::Task<>::start(
        [weak = weak_from_this(), stream = std::make_shared<WexFoundation::AsyncStream<BLEScanEvent>>(std::move(stream))](
            std::stop_token stop) mutable {
            while (!stop.stop_requested()) {
                auto event = stream->next(stop);
                if (!event || stop.stop_requested()) break;
                if (auto self = weak.lock()) self->handleScanEvent(*event);
            }
            if (auto self = weak.lock()) self->logger_.notice("Scan task terminated");
        });
    // An earlier scan task would handle every event a second time.
    if (auto earlier = scanTask_.withLock([&](std::optional<WexFoundation::Task<>>& current) {
            return std::exchange(current, task);
        })) {
        earlier->cancel();
    }
    scheduleDeviceLostTimer();
}

void ModernBLEDeviceScanner::invalidate() {
    logger_.debug("invalidate()");
    resetCaseEngagement(true, std::nullopt);
    central_->stopScan();
    cancelDeviceLostTimer();
    std::vector<UUID> identifiers;
    for (const auto& [identifier, info] : perDeviceAdvertisementInfo_.value()) identifiers.push_back(identifier);
    discardStateOfUnpairedPeripherals(identifiers);
    lastAdvertisementTimestampByUUID_.setValue({});
    if (auto task = scanTask_.withLock([](std::optional<WexFoundation::Task<>>& current) {
            return std::exchange(current, std::nullopt);
        })) {
        task->cancel();
    }
    // The scan task no longer sees the central's scanStopped: stop here, which
    // also ends the pairing observation.
    setIsScanning(false);
}

// ---- Scan events -------------------------------------------------------------------

void ModernBLEDeviceScanner::handleScanEvent(const BLEScanEvent& event) {
    using E = BLEScanEvent;
    if (std::holds_alternative<E::ScanStarted>(event.value)) {
        caseEngagement_.withLock([](CaseEngagementState& state) { state.isEnabled = true; });
        setIsScanning(true);
    } else if (const auto* pairing = std::get_if<E::ProximityPairingData>(&event.value)) {
        if (pairing->isRefresh) {
            handlePresenceRefresh(pairing->peripheral.identifier);
        } else {
            const double uptime = std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
            handleProximityPairing(*pairing, uptime);
        }
    } else if (const auto* smartCase = std::get_if<E::ChargingCaseFindMy>(&event.value)) {
        handleSmartChargingCase(smartCase->chargingCase);
    } else if (const auto* peers = std::get_if<E::FindMyPeers>(&event.value)) {
        for (const auto& peer : peers->peers) findMyPeers_.withLock([&](auto& table) { table.insert_or_assign(peer.id, peer); });
    } else if (const auto* other = std::get_if<E::DovezAdvertisement>(&event.value)) {
        const auto callback = callbacks_.value().didReceiveAdvertisement;
        const bool tracked = perDeviceAdvertisementInfo_.withLock(
            [&](const auto& table) { return table.contains(other->peripheralID); });
        if (callback && tracked) {
            callbackQueue_.sync([&] { (*callback)(other->peripheralID, other->rssi, other->mfgData); });
        }
    } else if (std::holds_alternative<E::ScanStopped>(event.value)) {
        resetCaseEngagement(true, std::nullopt);
        setIsScanning(false);
    } else if (std::holds_alternative<E::DenyListReset>(event.value)) {
        handlePeripheralDenyListReset();
    }
    {
        std::lock_guard lock(handledMutex_);
        ++handledScanEvents_;
    }
    handledChanged_.notify_all();
}

bool ModernBLEDeviceScanner::waitForHandledScanEvents(std::uint64_t count,
                                                      platform::dispatch::Clock::Duration limit) const {
    std::unique_lock lock(handledMutex_);
    return handledChanged_.wait_for(lock, limit, [&] { return handledScanEvents_.load() >= count; });
}

void ModernBLEDeviceScanner::setIsScanning(bool scanning) {
    const bool changed = isScanning_.withLock([&](bool& current) { return std::exchange(current, scanning) != scanning; });
    if (!changed) return;
    callbackQueue_.async([self = shared_from_this()] {
        const bool value = self->isScanning();
        self->callbacks_.value().scanStateChanged(value);
    });
    if (scanning) {
        // A change of forceAggressiveScan made while idle applies now.
        const bool force = forceAggressiveScan();
        central_->update([force](BLEScanParameters& parameters) {
            if (force) {
                parameters.insertAggressiveReason(BLEScanParameters::AggressiveScanReason::forced);
            } else {
                parameters.aggressiveReasons.erase(BLEScanParameters::AggressiveScanReason::forced);
            }
        });
        pairingObserver_->activate([weak = weak_from_this()](const WexClassic::BluetoothClassicDevice&) {
            if (auto self = weak.lock()) self->handleNewDevicePaired();
        });
    } else {
        pairingObserver_->invalidate();
    }
}

// ---- Scan parameters -----------------------------------------------------------------

void ModernBLEDeviceScanner::setForceAggressiveScan(bool force) {
    const bool changed = forceAggressiveScan_.withLock([&](bool& current) { return std::exchange(current, force) != force; });
    if (!changed || !isScanning()) return;
    central_->update([force](BLEScanParameters& parameters) {
        if (force) {
            parameters.insertAggressiveReason(BLEScanParameters::AggressiveScanReason::forced);
        } else {
            parameters.aggressiveReasons.erase(BLEScanParameters::AggressiveScanReason::forced);
        }
    });
}

void ModernBLEDeviceScanner::setDidReceiveAdvertisement(std::optional<DidReceiveAdvertisement> callback) {
    const bool allow = callback.has_value();
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.didReceiveAdvertisement = std::move(callback); });
    central_->update([allow](BLEScanParameters& parameters) { parameters.allowAnyDovezAdvertisementType = allow; });
}

void ModernBLEDeviceScanner::setDeviceFound(DeviceFound callback) {
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.deviceFound = std::move(callback); });
}
void ModernBLEDeviceScanner::setDeviceChanged(DeviceChanged callback) {
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.deviceChanged = std::move(callback); });
}
void ModernBLEDeviceScanner::setDeviceLost(DeviceLost callback) {
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.deviceLost = std::move(callback); });
}
void ModernBLEDeviceScanner::setScanStateChanged(ScanStateChanged callback) {
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.scanStateChanged = std::move(callback); });
}
void ModernBLEDeviceScanner::setCaseEngagementTriggered(CaseEngagementTriggered callback) {
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.caseEngagementTriggered = std::move(callback); });
}
void ModernBLEDeviceScanner::setPerDeviceAdvertisementStatsChanged(AdvertisementStatsChanged callback) {
    callbacks_.withLock([&](Callbacks& callbacks) { callbacks.perDeviceAdvertisementStatsChanged = std::move(callback); });
}

void ModernBLEDeviceScanner::enqueueReport(std::function<void(ModernBLEDeviceScanner&)> report) const {
    callbackQueue_.async([weak = std::weak_ptr<const ModernBLEDeviceScanner>(weak_from_this()),
                          report = std::move(report)] {
        if (auto self = std::const_pointer_cast<ModernBLEDeviceScanner>(weak.lock())) report(*self);
    });
}

// ---- Priority device ---------------------------------------------------------------------

std::optional<std::string> ModernBLEDeviceScanner::primaryPriorityDeviceID() const {
    const auto identifiers = priorityDeviceIDs();
    if (identifiers.empty()) return std::nullopt;
    return identifiers.begin()->uuidString();
}

void ModernBLEDeviceScanner::setPrimaryPriorityDeviceID(const std::optional<std::string>& identifier) {
    setPrimaryPriorityDevice(identifier ? UUID::fromString(*identifier) : std::nullopt);
}

void ModernBLEDeviceScanner::setPrimaryPriorityDevice(const std::optional<UUID>& identifier) {
    if (!settings().enableDevicePrioritization) {
        logger_.debug("Ignoring priority device request: prioritization is disabled");
        return;
    }
    if (!identifier) {
        priorityDeviceIDs_.setValue({});
        stopPriorityScan();
        return;
    }
    std::set<UUID> identifiers{*identifier};
    const auto cached = smartChargingCaseCacheByBudDeviceID_.withLock(
        [&](const auto& table) -> std::optional<UUID> {
            const auto found = table.find(identifier->uuidString());
            if (found == table.end()) return std::nullopt;
            return found->second.id;
        });
    if (cached) {
        identifiers.insert(*cached);
    } else if (deviceDescriptions_) {
        const auto known = deviceDescriptions_->knownChargingCaseIDByDeviceID();
        if (const auto found = known.find(*identifier); found != known.end()) identifiers.insert(found->second);
    }
    priorityDeviceIDs_.setValue(identifiers);
    startPriorityScan(identifiers);
}

void ModernBLEDeviceScanner::startPriorityScan(const std::set<UUID>& identifiers) {
    std::vector<std::string> texts;
    for (const auto& identifier : identifiers) texts.push_back(identifier.uuidString());
    logger_.debug(fmt::format("Start priority scan for {}", fmt::join(texts, ", ")));
    // The central filters for this set alone: an earlier priority device is
    // not kept beside it.
    central_->update([&](BLEScanParameters& parameters) {
        parameters.mergePriorityDeviceIDs({});
        parameters.mergePriorityDeviceIDs(identifiers);
    });
}

void ModernBLEDeviceScanner::stopPriorityScan() {
    if (!settings().enableDevicePrioritization) return;
    logger_.debug("Stop priority scan");
    central_->update([](BLEScanParameters& parameters) { parameters.mergePriorityDeviceIDs({}); });
}

// ---- RSSI subscriptions, statistics, look-ups ----------------------------------------------------

ModernBLEDeviceScanner::RSSISubscriptionToken ModernBLEDeviceScanner::subscribeToRSSIChanges(
    const std::string& peripheralID, RSSICallback callback) {
    const auto identifier = UUID::fromString(peripheralID);
    if (!identifier) return {UUID(), UUID(), std::move(callback)};
    RSSISubscriptionToken token{UUID(), *identifier, std::move(callback)};
    rssiSubscribers_.withLock([&](auto& table) { table[*identifier].push_back(token); });
    return token;
}

void ModernBLEDeviceScanner::removeRSSIChangesSubscriber(const RSSISubscriptionToken& token) {
    rssiSubscribers_.withLock([&](auto& table) {
        const auto found = table.find(token.deviceID);
        if (found == table.end()) return;
        std::erase_if(found->second, [&](const RSSISubscriptionToken& stored) { return stored.id == token.id; });
    });
}

std::vector<BLEDeviceAdvertisementStats> ModernBLEDeviceScanner::perDeviceAdvertisementStats() const {
    // The table is ordered by identifier bytes, which is the order of their
    // upper-case text: no sort needed.
    return perDeviceAdvertisementStats_.withLock([](const auto& table) {
        std::vector<BLEDeviceAdvertisementStats> stats;
        stats.reserve(table.size());
        for (const auto& [identifier, value] : table) stats.push_back(value);
        return stats;
    });
}

std::optional<WexBase::Data> ModernBLEDeviceScanner::latestMFGData(const std::string& peripheralID) const {
    const auto identifier = UUID::fromString(peripheralID);
    if (!identifier) return std::nullopt;
    return perDeviceAdvertisementInfo_.withLock([&](const auto& table) -> std::optional<WexBase::Data> {
        const auto found = table.find(*identifier);
        if (found == table.end()) return std::nullopt;
        return found->second.mfgData;
    });
}

bool ModernBLEDeviceScanner::hasVerifiedIdentity(const std::string& deviceID) const {
    const auto identifier = UUID::fromString(deviceID);
    if (!identifier) return false;
    return perDeviceAdvertisementInfo_.withLock([&](const auto& table) {
        const auto found = table.find(*identifier);
        return found != table.end() && found->second.pairingInfo && found->second.pairingInfo->isVerified;
    });
}

BLEDeviceRSSIData ModernBLEDeviceScanner::updateRSSIData(const Peripheral& peripheral, std::int64_t rssi) {
    return perDeviceAdvertisementInfo_.withLock([&](auto& table) {
        const auto found = table.find(peripheral.identifier);
        BLEDeviceRSSIData data = found != table.end() ? found->second.rssiData : BLEDeviceRSSIData::initial();
        data.addReading(rssi);
        if (found != table.end()) found->second.rssiData = data;
        return data;
    });
}

void ModernBLEDeviceScanner::recordAdvertisement(const ProximityPairingAdvertisementInfo& info, const UUID& identifier,
                                                 bool accepted) {
    perDeviceAdvertisementInfo_.withLock([&](auto& table) { table.insert_or_assign(identifier, info); });
    if (!settings().enableAdvertisementStatsCollection) return;
    const UUID key = info.peripheral.identifier;
    // received grows every time, so the counters change with every call.
    perDeviceAdvertisementStats_.withLock([&](auto& table) {
        auto& stats = table.try_emplace(key, BLEDeviceAdvertisementStats{key, 0, 0, 0}).first->second;
        ++stats.received;
        if (accepted) {
            ++stats.accepted;
        } else {
            ++stats.dropped;
        }
    });
    callbacks_.value().perDeviceAdvertisementStatsChanged(perDeviceAdvertisementStats());
}

void ModernBLEDeviceScanner::applyCachedSmartChargingCase(Device& device) const {
    if (device.battery(WexFoundation::Battery::Position::chargingCase) && device.smartChargingCase) return;
    const auto cached = cachedSmartChargingCase(device.id);
    if (!cached) return;
    mergeSmartChargingCase(device, *cached, false);
    logger_.debug("🐚 Updated externally-requested device with cached smart charging case data: " +
                  device.batteriesDescription());
}

std::optional<WexFoundation::SmartChargingCase> ModernBLEDeviceScanner::cachedSmartChargingCase(
    const std::string& deviceID) const {
    return smartChargingCaseCacheByBudDeviceID_.withLock([&](const auto& table) -> std::optional<SmartChargingCase> {
        const auto found = table.find(deviceID);
        if (found == table.end()) return std::nullopt;
        return found->second;
    });
}

bool ModernBLEDeviceScanner::detailedLoggingEnabled() const {
    return standardDefaults_.boolForKey("WCModernBLEScannerDetailedLoggingEnabled").value_or(false);
}

} // namespace WexCore
