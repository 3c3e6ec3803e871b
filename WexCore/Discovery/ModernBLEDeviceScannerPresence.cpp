// Presence and loss: the loss timer, loss reports, forgetting peripherals,
// and the resets after pairing changes.

#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Device;

namespace {

// Settings give times in fractional seconds, while deadlines are added in the clock's own tick
// type. The cast truncates towards zero, so anything finer than one clock tick is lost.
platform::dispatch::Clock::Duration scannerSeconds(double seconds) {
    return std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds));
}

} // namespace

// ---- The loss timer --------------------------------------------------------------

void ModernBLEDeviceScanner::scheduleDeviceLostTimer() {
    // Restarts the timer from now. The check period equals the timeout, so a loss is noticed
    // between one and about two timeouts after the last advertisement. With 10 seconds and ticks
    // at 10 and 20, a device last heard at 1 passes the first tick (9 elapsed) and is lost at the
    // second (19).
    mutate([&] {
        const double interval = state().settings.deviceTimeoutDuringNormalScan;
        auto& timer = state().lossTimer;
        if (timer.timer) clock_.cancel(*timer.timer);
        timer.timer.reset();
        // The new generation disowns a tick that has already fired and is waiting for its turn,
        // which cancelling can no longer stop.
        armDeviceLostTimer(clock_.now() + scannerSeconds(interval), interval, ++timer.generation);
    });
}

// Runs inside the caller's mutate, since it reads and writes the timer state directly. The
// interval is fixed for the whole chain of ticks; a changed timeout setting alters the period only
// when the timer is scheduled again.
void ModernBLEDeviceScanner::armDeviceLostTimer(platform::dispatch::Clock::TimePoint deadline, double interval,
                                                std::uint64_t generation) {
    // Fixed-rate: each tick is scheduled from the previous deadline. The
    // check runs at the tick, waiting for the scanner's queue, so its "now"
    // is the tick's time.
    auto fire = [weak = weak_from_this(), deadline, interval, generation] {
        auto self = weak.lock();
        if (!self) return;
        self->mutate([&] {
            // Tested inside mutate, because the timer may have been cancelled or restarted while
            // this tick waited. A stale tick neither checks nor re-arms, which ends its chain.
            if (self->state().lossTimer.generation != generation) return;
            // Counts from the deadline, not from the current time, so delays don't add up: a tick
            // due at 100 that runs at 103 still sets the next one for 110 when the interval is 10.
            self->armDeviceLostTimer(deadline + scannerSeconds(interval), interval, generation);
            self->checkTimeouts();
        });
    };
    auto& timer = state().lossTimer;
    if (timer.generation != generation) return;
    timer.timer = clock_.schedule(deadline, std::move(fire));
}

void ModernBLEDeviceScanner::cancelDeviceLostTimer() {
    mutate([&] {
        auto& timer = state().lossTimer;
        if (timer.timer) clock_.cancel(*timer.timer);
        timer.timer.reset();
        ++timer.generation;
    });
}

// ---- The loss check ----------------------------------------------------------------

void ModernBLEDeviceScanner::checkTimeouts() {
    mutate([&] {
        const double checkedAt = now();
        // Comes before the early return below, so silent charging cases expire even when no
        // headset is tracked.
        pruneSmartChargingCases(checkedAt);
        const auto timestamps = state().lastAdvertisementTimestamps;
        if (timestamps.empty()) return;
        logger_.debug(fmt::format("Checking timeouts with {} device(s)", timestamps.size()));
        std::vector<UUID> expired;
        for (const auto& [identifier, time] : timestamps) {
            const double elapsed = now() - time;
            // Silence of exactly the timeout still counts as present.
            if (elapsed > state().settings.deviceTimeoutDuringNormalScan) {
                effectiveReportDeviceLost(identifier);
                expired.push_back(identifier);
            }
        }
        for (const auto& identifier : expired) {
            // Without its timestamp the peripheral is not checked again until a new advertisement
            // puts one back.
            state().lastAdvertisementTimestamps.erase(identifier);
            state().advertisementStats.erase(identifier);
        }
        // Must follow the loss reports, which read the device from the records that this call
        // erases.
        discardStateOfUnpairedPeripherals(expired);
    });
}

// Leaves the record in place and clears only the reported mark, so callers decide whether the
// peripheral is forgotten. The case engagement detector is dropped first, even when there turns
// out to be no device to report.
void ModernBLEDeviceScanner::effectiveReportDeviceLost(const UUID& identifier) {
    mutate([&] {
        logger_.debug("effectiveReportDeviceLost(for:)");
        resetCaseEngagement(false, identifier);
        const auto& records = state().records;
        const auto found = records.find(identifier);
        if (found == records.end() || !found->second->device) {
            logger_.error("Couldn't find tracked device for peripheral with ID " +
                          LodoFoundation::shortID(identifier.uuidString()));
            return;
        }
        // Only a device the owner holds as present can be lost, and only once.
        if (state().reportedPeripherals.erase(identifier) == 0) return;
        // The report holds its own copy of the device, as the record may be erased before the
        // report runs.
        enqueueReport([device = *found->second->device](ModernBLEDeviceScanner& self) {
            self.snapshot()->callbacks->deviceLost(device);
        });
    });
}

// ---- Forgetting peripherals -----------------------------------------------------------

bool ModernBLEDeviceScanner::isKeptAfterLoss(const ProximityPairingAdvertisementInfo& info) {
    // A verified identity is a stable peripheral of a paired device; a guessed
    // one may stand for any rotating address, so it is not kept.
    return info.device && info.device->isPaired && info.pairingInfo && info.pairingInfo->isVerified;
}

// Records that are kept retain their device, so a returning headset is compared with it instead of
// being treated as newly found. Unknown identifiers are skipped.
void ModernBLEDeviceScanner::discardStateOfUnpairedPeripherals(const std::vector<UUID>& identifiers) {
    mutate([&] {
        std::vector<std::pair<UUID, std::optional<Device>>> removed;
        auto& table = state().records;
        for (const auto& identifier : identifiers) {
            const auto found = table.find(identifier);
            if (found == table.end() || isKeptAfterLoss(*found->second)) continue;
            // Copied before the erase, which may free the record; the device's ID is still needed
            // to clear the charging case cache.
            removed.emplace_back(identifier, found->second->device);
            table.erase(found);
        }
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
    });
}

void ModernBLEDeviceScanner::forgetPeripheral(const UUID& identifier, const std::optional<Device>& device) {
    auto& current = state();
    current.reportedPeripherals.erase(identifier);
    current.advertisementStats.erase(identifier);
    current.caseEngagement.detectors.erase(identifier);
    // Without a device, falls back to the peripheral's UUID text, the same ID that buildDevice
    // gives a device.
    current.smartChargingCaseByBudDeviceID.erase(device ? device->id : identifier.uuidString());
    // This table is keyed by case, so the headset's matches have to be found by value.
    std::erase_if(current.budDeviceUUIDBySmartChargingCaseID, [&](const auto& entry) { return entry.second == identifier; });
}

void ModernBLEDeviceScanner::pruneSmartChargingCases(double checkedAt) {
    auto& current = state();
    const double timeout = current.settings.deviceTimeoutDuringNormalScan;
    std::vector<UUID> silent;
    std::erase_if(current.smartChargingCaseLastSeen, [&](const auto& entry) {
        // With a timeout of 10, a case seen at 5 stays at 15 and goes at any later check.
        if (checkedAt - entry.second <= timeout) return false;
        silent.push_back(entry.first);
        return true;
    });
    // The headset's cached case stays (its own record says whether it is
    // kept); the case's own state and match go.
    for (const auto& identifier : silent) {
        current.smartChargingCasePreviousStateByID.erase(identifier);
        current.budDeviceUUIDBySmartChargingCaseID.erase(identifier);
    }
}

// ---- Pairing changes -------------------------------------------------------------------------

void ModernBLEDeviceScanner::handleNewDevicePaired() {
    mutate([&] {
        logger_.debug("handleNewDevicePaired()");
        std::vector<UUID> selected;
        for (const auto& [identifier, info] : state().records) {
            // Picks, for example, a peripheral reported while paired whose newer record is
            // unpaired. Its record and timestamp stay; with the reported mark gone, a later
            // timeout doesn't report the loss twice.
            if (info->device && !info->device->isPaired) selected.push_back(info->peripheral.identifier);
        }
        for (const auto& identifier : selected) effectiveReportDeviceLost(identifier);
    });
}

void ModernBLEDeviceScanner::handlePeripheralDenyListReset() {
    logger_.debug("handlePeripheralDenyListReset()");
    resetCaseEngagement(false, std::nullopt);
    central_->update([](BLEScanParameters& parameters) {
        parameters.insertAggressiveReason(BLEScanParameters::AggressiveScanReason::devicePaired);
    });
    // The aggressive scan reason lasts 15 seconds. The weak reference lets the central be
    // destroyed in the meantime, and the removal then does nothing.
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

// Without an ID, every detector goes. While engagement stays enabled, filterAdvertisement creates
// a fresh detector at the next advertisement of a paired, Pento-capable headset, so a reset loses
// only what the old one had gathered.
void ModernBLEDeviceScanner::resetCaseEngagement(bool disable, const std::optional<UUID>& deviceID) {
    mutate([&] {
        auto& engagement = state().caseEngagement;
        if (disable) engagement.isEnabled = false;
        if (deviceID) {
            engagement.detectors.erase(*deviceID);
        } else {
            engagement.detectors.clear();
        }
    });
}

// ---- Presence refreshes ----------------------------------------------------------------------

void ModernBLEDeviceScanner::handlePresenceRefresh(const UUID& identifier) {
    // Only a peripheral still tracked is kept present; a refresh never starts tracking.
    auto& table = state().lastAdvertisementTimestamps;
    // With a timeout of 10, a peripheral last heard at 5 and refreshed at 18 shows 2 seconds of
    // silence at a tick at 20, not 15.
    if (const auto found = table.find(identifier); found != table.end()) found->second = now();
}

} // namespace WexCore
