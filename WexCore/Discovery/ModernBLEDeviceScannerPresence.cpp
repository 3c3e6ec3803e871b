// Presence and loss: the loss timer, loss reports, forgetting peripherals,
// and the resets after pairing changes.

#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Device;

namespace {

platform::dispatch::Clock::Duration scannerSeconds(double seconds) {
    return std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// ---- The loss timer --------------------------------------------------------------

void ModernBLEDeviceScanner::scheduleDeviceLostTimer() {
    const double interval = settings().deviceTimeoutDuringNormalScan;
    const auto generation = deviceLostTimer_.withLock([&](LossTimer& timer) {
        if (timer.timer) clock_.cancel(*timer.timer);
        timer.timer.reset();
        return ++timer.generation;
    });
    armDeviceLostTimer(clock_.now() + scannerSeconds(interval), interval, generation);
}

void ModernBLEDeviceScanner::armDeviceLostTimer(platform::dispatch::Clock::TimePoint deadline, double interval,
                                                std::uint64_t generation) {
    // Fixed-rate: each tick is scheduled from the previous deadline. The check
    // runs at the tick, so its "now" is the tick's time (it only reads tables
    // and queues reports, short enough for a timer).
    auto fire = [weak = weak_from_this(), deadline, interval, generation] {
        auto self = weak.lock();
        if (!self) return;
        if (self->deviceLostTimer_.value().generation != generation) return;
        self->armDeviceLostTimer(deadline + scannerSeconds(interval), interval, generation);
        self->checkTimeouts();
    };
    deviceLostTimer_.withLock([&](LossTimer& timer) {
        if (timer.generation != generation) return;
        timer.timer = clock_.schedule(deadline, std::move(fire));
    });
}

void ModernBLEDeviceScanner::cancelDeviceLostTimer() {
    deviceLostTimer_.withLock([&](LossTimer& timer) {
        if (timer.timer) clock_.cancel(*timer.timer);
        timer.timer.reset();
        ++timer.generation;
    });
}

// ---- The loss check ----------------------------------------------------------------

void ModernBLEDeviceScanner::checkTimeouts() {
    const auto timestamps = lastAdvertisementTimestampByUUID_.value();
    const double checkedAt = now();
    pruneSmartChargingCases(checkedAt);
    if (timestamps.empty()) return;
    logger_.debug(fmt::format("Checking timeouts with {} device(s)", timestamps.size()));
    std::vector<UUID> expired;
    for (const auto& [identifier, time] : timestamps) {
        const double elapsed = now() - time;
        if (elapsed > settings().deviceTimeoutDuringNormalScan) {
            effectiveReportDeviceLost(identifier);
            expired.push_back(identifier);
        }
    }
    for (const auto& identifier : expired) {
        lastAdvertisementTimestampByUUID_.withLock([&](auto& table) { table.erase(identifier); });
        perDeviceAdvertisementStats_.withLock([&](auto& table) { table.erase(identifier); });
    }
    discardStateOfUnpairedPeripherals(expired);
}

void ModernBLEDeviceScanner::effectiveReportDeviceLost(const UUID& identifier) {
    logger_.debug("effectiveReportDeviceLost(for:)");
    resetCaseEngagement(false, identifier);
    const auto device = perDeviceAdvertisementInfo_.withLock([&](const auto& table) -> std::optional<Device> {
        const auto found = table.find(identifier);
        if (found == table.end()) return std::nullopt;
        return found->second.device;
    });
    if (!device) {
        logger_.error("Couldn't find tracked device for peripheral with ID " +
                      LodoFoundation::shortID(identifier.uuidString()));
        return;
    }
    // Only a device the owner holds as present can be lost, and only once.
    if (reportedPeripherals_.withLock([&](auto& reported) { return reported.erase(identifier); }) == 0) return;
    enqueueReport([device = *device](ModernBLEDeviceScanner& self) { self.callbacks_.value().deviceLost(device); });
}

// ---- Forgetting peripherals -----------------------------------------------------------

bool ModernBLEDeviceScanner::isKeptAfterLoss(const ProximityPairingAdvertisementInfo& info) {
    // A verified identity is a stable peripheral of a paired device; a guessed
    // one may stand for any rotating address, so it is not kept.
    return info.device && info.device->isPaired && info.pairingInfo && info.pairingInfo->isVerified;
}

void ModernBLEDeviceScanner::discardStateOfUnpairedPeripherals(const std::vector<UUID>& identifiers) {
    std::vector<std::pair<UUID, std::optional<Device>>> removed;
    perDeviceAdvertisementInfo_.withLock([&](auto& table) {
        for (const auto& identifier : identifiers) {
            const auto found = table.find(identifier);
            if (found == table.end() || isKeptAfterLoss(found->second)) continue;
            removed.emplace_back(identifier, found->second.device);
            table.erase(found);
        }
    });
    if (removed.empty()) return;
    logger_.debug(fmt::format("Discarded state for {} unpaired peripheral(s)", removed.size()));
    std::vector<UUID> forgotten;
    for (const auto& [identifier, device] : removed) {
        forgetPeripheral(identifier, device);
        forgotten.push_back(identifier);
    }
    // Held weakly: this task must not keep a central its owner let go.
    WexFoundation::Task<>::start([weak = std::weak_ptr<BLECentral>(central_), forgotten] {
        if (auto central = weak.lock()) {
            for (const auto& identifier : forgotten) central->invalidateCachedIdentity(identifier);
        }
    });
}

void ModernBLEDeviceScanner::forgetPeripheral(const UUID& identifier, const std::optional<Device>& device) {
    reportedPeripherals_.withLock([&](auto& reported) { reported.erase(identifier); });
    perDeviceAdvertisementStats_.withLock([&](auto& table) { table.erase(identifier); });
    caseEngagement_.withLock([&](CaseEngagementState& state) { state.detectors.erase(identifier); });
    const std::string deviceID = device ? device->id : identifier.uuidString();
    smartChargingCaseCacheByBudDeviceID_.withLock([&](auto& table) { table.erase(deviceID); });
    budDeviceUUIDBySmartChargingCaseID_.withLock(
        [&](auto& table) { std::erase_if(table, [&](const auto& entry) { return entry.second == identifier; }); });
}

void ModernBLEDeviceScanner::pruneSmartChargingCases(double checkedAt) {
    const double timeout = settings().deviceTimeoutDuringNormalScan;
    std::vector<UUID> silent;
    smartChargingCaseLastSeen_.withLock([&](auto& table) {
        std::erase_if(table, [&](const auto& entry) {
            if (checkedAt - entry.second <= timeout) return false;
            silent.push_back(entry.first);
            return true;
        });
    });
    if (silent.empty()) return;
    // The headset's cached case stays (its own record says whether it is
    // kept); the case's own state and match go.
    smartChargingCasePreviousStateByID_.withLock([&](auto& table) {
        for (const auto& identifier : silent) table.erase(identifier);
    });
    budDeviceUUIDBySmartChargingCaseID_.withLock([&](auto& table) {
        for (const auto& identifier : silent) table.erase(identifier);
    });
}

std::size_t ModernBLEDeviceScanner::smartChargingCaseEntryCount() const {
    return smartChargingCaseCacheByBudDeviceID_.value().size() + budDeviceUUIDBySmartChargingCaseID_.value().size() +
           smartChargingCasePreviousStateByID_.value().size() + smartChargingCaseLastSeen_.value().size();
}

// ---- Pairing changes -------------------------------------------------------------------------

void ModernBLEDeviceScanner::handleNewDevicePaired() {
    logger_.debug("handleNewDevicePaired()");
    std::vector<UUID> selected;
    for (const auto& [identifier, info] : perDeviceAdvertisementInfo_.value()) {
        if (info.device && !info.device->isPaired) selected.push_back(identifier);
    }
    for (const auto& identifier : selected) {
        const auto peripheral = perDeviceAdvertisementInfo_.withLock([&](const auto& table) -> std::optional<UUID> {
            const auto found = table.find(identifier);
            if (found == table.end()) return std::nullopt;
            return found->second.peripheral.identifier;
        });
        if (peripheral) effectiveReportDeviceLost(*peripheral);
    }
}

void ModernBLEDeviceScanner::handlePeripheralDenyListReset() {
    logger_.debug("handlePeripheralDenyListReset()");
    resetCaseEngagement(false, std::nullopt);
    central_->update([](BLEScanParameters& parameters) {
        parameters.insertAggressiveReason(BLEScanParameters::AggressiveScanReason::devicePaired);
    });
    clock_.schedule(clock_.now() + std::chrono::seconds(15),
                    [weak = std::weak_ptr<BLECentral>(central_), queue = callbackQueue_] {
                        queue.async([weak] {
                            if (auto central = weak.lock()) {
                                central->update([](BLEScanParameters& parameters) {
                                    parameters.aggressiveReasons.erase(BLEScanParameters::AggressiveScanReason::devicePaired);
                                });
                            }
                        });
                    });
}

void ModernBLEDeviceScanner::resetCaseEngagement(bool disable, const std::optional<UUID>& deviceID) {
    caseEngagement_.withLock([&](CaseEngagementState& state) {
        state.generation = UUID();
        if (disable) state.isEnabled = false;
        if (deviceID) {
            state.detectors.erase(*deviceID);
        } else {
            state.detectors.clear();
        }
    });
}

// ---- Presence refreshes ----------------------------------------------------------------------

void ModernBLEDeviceScanner::handlePresenceRefresh(const UUID& identifier) {
    // Only a peripheral still tracked is kept present; a refresh never starts tracking.
    const double time = now();
    lastAdvertisementTimestampByUUID_.withLock([&](auto& table) {
        if (const auto found = table.find(identifier); found != table.end()) found->second = time;
    });
}

} // namespace WexCore
