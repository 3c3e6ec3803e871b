// The working half of a refresh: full and battery refreshes, the pass over
// a list of stubs, one device's read, the bookkeeping of stubs and devices,
// the companion and LE requests a pass hands on, and the removal of devices
// gone too long.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "mobile-device-client/Device/MobileDeviceUDID.hpp"
#include "mobile-device-client/Refresh/BoundedForEach.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace WexIMDClient {

using platform::dispatch::waitOnMain;

using WexFoundation::CancellationError;
using WexFoundation::shortMobileDeviceUDID;
using ConnectionType = MobileDevice::ConnectionType;

namespace {

// The code the service gives a device it cannot reach (over USB or the network).
constexpr std::int64_t kDeviceNotAvailableCode = -3;

std::string typeName(ConnectionType type) { return std::string(description(type)); }

} // namespace

// A device without a date counts as read in the distant past. That makes it due in the battery
// check, and lets the other date win in the std::max of removeExpiredDevices.
WexBase::Date MobileDevicesController::lastBatteryRefresh(const std::map<std::string, WexBase::Date>& dates,
                                                          const std::string& udid) const {
    const auto found = dates.find(udid);
    return found == dates.end() ? MobileDevicesControllerState::kDistantPast : found->second;
}

// A missing battery or a level of 0 leaves the earlier date in place, so the device stays due and
// is tried again at the next battery refresh.
void MobileDevicesController::registerBatteryIfPositive(const std::optional<MobileDevice::Battery>& battery,
                                                        const std::string& udid) {
    if (battery && battery->level.value() > 0) {
        state_->registerSuccessfulBatteryRefresh(udid, now());
    } else {
        logger_.warningLog("Not registering successful battery refresh for " + shortMobileDeviceUDID(udid) +
                           " because battery is nil or has level <= 0");
    }
}

// MARK: - Entries

void MobileDevicesController::fullRefresh(std::stop_token stop) {
    // Cancellation is thrown rather than returned, so the caller does not take an ignored call for
    // a finished refresh.
    if (!activatedFromWorker()) {
        logger_.warningLog("Ignoring fullRefresh invoked on invalidated controller.");
        throw CancellationError();
    }
    logger_.log("Full refresh");
    if (stop.stop_requested()) throw CancellationError();
    // A listing error leaves this method at once: no device is read and the last full refresh date
    // keeps its old value, so the next pass is due for a full refresh again.
    const auto stubs = fetchStubs();
    if (stop.stop_requested()) throw CancellationError();
    processRefresh(stubs, true, stop);
    // Built from the whole listing, not from what processRefresh kept. A device left to a running
    // single refresh therefore still counts as listed and gets no extra LE request.
    std::set<std::string> listed;
    for (const auto& stub : stubs) listed.insert(stub.id);
    refreshUnlistedBlueprints(listed);
    // A cancelled full refresh leaves the date as it was.
    if (stop.stop_requested()) throw CancellationError();
    // Reached also when single devices failed to read, since refreshDeviceInfo handles those
    // errors itself. The interval to the next full refresh counts from the end of this one.
    state_->setLastFullRefreshDate(now());
}

void MobileDevicesController::refreshBatteriesForExpiredDevices(std::stop_token stop) {
    // Both values are taken in one visit to the main queue, so the active flag and the device map
    // belong to the same moment. The loop below then works on the copy without holding up the
    // queue.
    const auto [active, known] = waitOnMain(mainQueue_, [&] { return std::pair(activated_.get(), devices_.get()); });
    if (!active || stop.stop_requested()) {
        logger_.warningLog("Ignoring refreshBatteriesForExpiredDevices invoked on invalidated controller.");
        throw CancellationError();
    }
    const auto dates = state_->lastBatteryRefreshDateByUDID();
    const double interval = configuration_.value().batteryRefreshInterval;
    const auto at = now();
    std::vector<MobileDevice::Stub> expired;
    for (const auto& [udid, device] : known) {
        // A device reached through its parent is refreshed by the companion
        // refresh alone, never here.
        if (device.connectionType == ConnectionType::companion) continue;
        // With an interval of 30, a battery date 30 seconds old is due and one 29 seconds old is
        // not. A device that never gave a usable battery is due on each call.
        if (at.timeIntervalSince(lastBatteryRefresh(dates, udid)) >= interval) expired.push_back(device.stub());
    }

    std::vector<MobileDevice::Stub> fresh;
    try {
        const auto listed = fetchStubs();
        // Compared with devices_ as it is after the listing, not with the copy taken above, so a
        // device added while the service was answering does not count as new.
        fresh = waitOnMain(mainQueue_, [&] {
            std::vector<MobileDevice::Stub> unknown;
            for (const auto& stub : listed) {
                if (!devices_.get().contains(stub.id)) unknown.push_back(stub);
            }
            return unknown;
        });
    } catch (const std::exception&) {
        // A listing error costs only the new devices: the expired ones are
        // read all the same.
    }
    if (fresh.empty() && expired.empty()) return;
    logger_.log(fmt::format("Found {} new devices and {} expired devices in need of a refresh, doing it",
                            fresh.size(), expired.size()));
    auto combined = std::move(fresh);
    combined.insert(combined.end(), expired.begin(), expired.end());
    // Passing false marks the companion requests that follow as scheduled ones, without a forced
    // full read.
    processRefresh(combined, false, stop);
}

// MARK: - The pass

void MobileDevicesController::processRefresh(const std::vector<MobileDevice::Stub>& stubs, bool fullRefresh,
                                             std::stop_token stop) {
    logger_.log(fmt::format("Processing refresh with {} device stubs", stubs.size()));
    std::vector<MobileDevice::Stub> kept;
    if (stubs.size() == 1) {
        // A single-device refresh passes its own stub while its task is listed.
        kept = stubs;
    } else {
        // Works on a copy of the task map, so the lock is not held through the loop. A cancelled
        // task does not hold its device back: the stub is then read by this pass.
        const auto singles = refreshSingleTasks_.value();
        for (const auto& stub : stubs) {
            const auto single = singles.find(stub.id);
            if (single != singles.end() && !single->second.task.isCancelled()) {
                logger_.log("Removing " + shortMobileDeviceUDID(stub.id) +
                            " from main refresh task as there's already a refresh single task in progress for it");
                continue;
            }
            kept.push_back(stub);
        }
    }
    // The stubs are stored before the reads start, so a connection event that arrives during a
    // slow read is already compared with the new connection type.
    waitOnMain(mainQueue_, [&] {
        for (const auto& stub : kept) upsertStub(stub);
    });
    // Taken from the kept stubs only. A device left to its single refresh gets its wireless and
    // companion steps from that refresh, not from this one.
    std::set<std::string> udids;
    for (const auto& stub : kept) udids.insert(stub.id);

    // Limits how many devices are read at the same time. A failed read is caught inside
    // refreshDeviceInfo, so one unreachable device does not end the pass for the others.
    boundedForEach(kept, kMaximumConcurrentDeviceReads,
                   [&](const MobileDevice::Stub& stub) { refreshDeviceInfo(stub, stop); });
    if (stop.stop_requested()) return;
    enableWirelessConnections(udids, stop);
    if (stop.stop_requested()) return;
    // Comes after the reads because it takes each device's companion list from devices_, which the
    // reads above have just brought up to date.
    requestCompanionRefreshes(udids, fullRefresh);
}

void MobileDevicesController::refreshDeviceInfo(const MobileDevice::Stub& stub, std::stop_token stop) {
    if (stop.stop_requested()) return;
    const auto shortUDID = shortMobileDeviceUDID(stub.id);
    // Decided on the main queue before the read, since it looks into devices_; the read itself
    // then runs off that queue.
    const bool include = waitOnMain(mainQueue_, [&] { return includesCompanionIdentifiers(stub.id); });
    std::optional<MobileDevice> device;
    try {
        device = info(stub.id, stub.connectionType, include);
    } catch (const std::exception& error) {
        logger_.errorLog(fmt::format("Error reading information for {} ({}) - {}", shortUDID,
                                     typeName(stub.connectionType), logDescription(error)));
        state_->recordError(error, stub.id);
        // LE is tried only when the service says the device cannot be reached; other errors are
        // recorded and nothing more. A device reached through its parent is left out. The LE task
        // is not awaited, so the pass goes on, and with no blueprint passed refreshBLE looks up
        // the record itself.
        if (stub.connectionType != ConnectionType::companion &&
            WexFoundation::CodableError::from(error).code() == kDeviceNotAvailableCode) {
            logger_.log("Received device not available error for " + shortUDID + ", attempting LE refresh");
            (void)refreshTaskCoordinator_->bleTask(stub.id, bleRefreshOperation(stub.id, std::nullopt));
        }
        return;
    }
    logger_.log(fmt::format("Successfully read information for {} ({})", shortUDID, typeName(stub.connectionType)));
    // A result that arrives after cancellation is thrown away, so a stopped refresh changes no
    // record and registers no battery date.
    if (stop.stop_requested()) return;
    waitOnMain(mainQueue_, [&] { upsertDevice(*device); });
    registerBatteryIfPositive(device->battery, stub.id);
}

// Blocks until the service replies, so it must not run on the main queue. An error reply is thrown
// by responseOrThrow and reaches the catch in refreshDeviceInfo.
MobileDevice MobileDevicesController::info(const std::string& udid, ConnectionType connectionType,
                                           bool includeCompanionIdentifiers) {
    // info(for:connectionType:includeCompanionIdentifiers:)
    const auto reply = awaitServiceReply(client_.value(), [&](MobileDeviceServiceClient& client, auto done) {
        client.deviceInfoWithUDID(udid, includeCompanionIdentifiers,
                                  static_cast<std::uint64_t>(imdConnectionType(connectionType)), std::move(done));
    });
    const auto response = unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow();
    auto device = MobileDevice::fromDeviceInfo(udid, connectionType, response, now());
    // The companions' UDIDs become server arguments and defaults keys.
    std::erase_if(device.companionDeviceIdentifiers, [&](const std::string& companion) {
        if (isValidMobileDeviceUDID(companion)) return false;
        logger_.errorLog("Dropping a companion with an invalid UDID of " + shortMobileDeviceUDID(udid));
        return true;
    });
    return device;
}

// MARK: - Bookkeeping (main queue)

bool MobileDevicesController::includesCompanionIdentifiers(const std::string& udid) const {
    // The known record decides; the registry helps only on a first read, before a record exists.
    // When neither knows the device the answer is false, so its companions are asked for only from
    // the next read on, when its class is known.
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (const auto found = devices_.get().find(udid); found != devices_.get().end()) {
        return found->second.deviceClass.supportsCompanion();
    }
    const auto description = registry()->fetch(udid, std::nullopt);
    return description && description->mobileDeviceClass && description->mobileDeviceClass->supportsCompanion();
}

// The map is copied, changed and set as a whole. The added event goes out after the set, so a
// subscriber that looks into stubs_ finds the new stub. A known stub is replaced without an event.
void MobileDevicesController::upsertStub(const MobileDevice::Stub& stub) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    auto stubs = stubs_.get();
    const bool known = stubs.contains(stub.id);
    stubs.insert_or_assign(stub.id, stub);
    stubs_.set(std::move(stubs));
    if (!known) onStubAddedSubject_.send(stub);
}

// The one place where records enter devices_ or change there. The caller passes a complete record
// that replaces the old one, so it must start from the current record or a fresh read, or newer
// fields are lost.
void MobileDevicesController::upsertDevice(const MobileDevice& device) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    auto devices = devices_.get();
    if (const auto found = devices.find(device.id); found != devices.end()) {
        // Copied before the overwrite, because the update event carries both the old and the new
        // record.
        auto old = found->second;
        found->second = device;
        devices_.set(std::move(devices));
        // Sent on every call, also when nothing changed: subscribers see each read.
        onDeviceUpdatedSubject_.send(DeviceUpdate{std::move(old), device});
        return;
    }
    // Stored only when the device is added, not on later updates. The blueprint is what lets
    // refreshBLE and refreshRestoredDevice work for a device that has no live record.
    state_->storeBlueprint(device);
    devices.emplace(device.id, device);
    devices_.set(std::move(devices));
    onDeviceAddedSubject_.send(device);
}

// Queued by runRefreshPass at the end of a pass, and checked again here because the controller may
// have been deactivated while the call was waiting in the queue.
void MobileDevicesController::removeExpiredDevices() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!activated_.get()) return;
    const auto dates = state_->lastBatteryRefreshDateByUDID();
    const double limit = configuration_.value().maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval;
    const auto at = now();
    std::vector<MobileDevice> removal;
    for (const auto& [udid, device] : devices_.get()) {
        // Measured from the later of the battery date and the last successful
        // read: a device read without a usable battery has no battery date,
        // and would otherwise be removed right after every read.
        const auto last = std::max(lastBatteryRefresh(dates, udid), device.lastUpdatedAt);
        // Example with a limit of 3600: a battery date 5000 seconds old and a read 100 seconds ago
        // give 100, so the device stays. If both are 3600 or more seconds old, it goes.
        const double elapsed = at.timeIntervalSince(last);
        if (elapsed < limit) continue;
        logger_.log(fmt::format("Removing {}. Last successful refresh: {} ({} seconds ago)",
                                shortMobileDeviceUDID(udid), WexFoundation::formattedForLog(last),
                                static_cast<long long>(std::trunc(elapsed))));
        removal.push_back(device);
    }
    if (removal.empty()) return;
    logger_.log(fmt::format("Removing {} expired devices", removal.size()));
    for (const auto& device : removal) {
        // The event goes out while the device is still in devices_. The map is fetched again after
        // it, so a change a subscriber makes during the event is not overwritten.
        onDeviceRemovedSubject_.send(device);
        auto devices = devices_.get();
        devices.erase(device.id);
        devices_.set(std::move(devices));
    }
}

// MARK: - Requests handed to the coordinator

void MobileDevicesController::requestCompanionRefreshes(const std::set<std::string>& udids, bool fullRefresh) {
    // A copy taken once, so the requests below are built without going back to the main queue for
    // each device.
    const auto known = waitOnMain(mainQueue_, [this] { return devices_.get(); });
    for (const auto& [udid, device] : known) {
        if (!device.deviceClass.supportsCompanion() || !udids.contains(udid)) continue;
        // The set drops duplicate identifiers. A request is made also when it is empty, as long as
        // the device's class supports companions.
        const std::set<std::string> companions(device.companionDeviceIdentifiers.begin(),
                                               device.companionDeviceIdentifiers.end());
        (void)refreshTaskCoordinator_->companionTask(
            CompanionRequest{device, companions, fullRefresh, fullRefresh,
                             fullRefresh ? CompanionTrigger::fullRefresh : CompanionTrigger::scheduled},
            fullRefresh, companionOperation());
    }
}

// Gives devices that were seen before but are missing from the service's listing a chance over LE.
// Called only by a full refresh, with the UDIDs that were listed.
void MobileDevicesController::refreshUnlistedBlueprints(const std::set<std::string>& listedUDIDs) {
    std::vector<MobileDevice> candidates;
    for (auto& blueprint : state_->blueprints()) {
        if (blueprint.connectionType == ConnectionType::companion) continue;
        // Tested besides the connection type, so a Watch is left out even if its blueprint was
        // stored with another connection.
        if (blueprint.deviceClass.rawValue() == WexFoundation::MobileDeviceClass::Watch().rawValue()) continue;
        if (listedUDIDs.contains(blueprint.id)) continue;
        candidates.push_back(std::move(blueprint));
    }
    if (candidates.empty()) return;
    logger_.log(fmt::format("Doing BLE refresh with {} blueprints", candidates.size()));
    // The blueprint goes along as a fallback: refreshBLE uses it only when devices_ has no record.
    // The tasks are not awaited, so the full refresh ends without them.
    for (const auto& candidate : candidates) {
        (void)refreshTaskCoordinator_->bleTask(candidate.id, bleRefreshOperation(candidate.id, candidate));
    }
}

} // namespace WexIMDClient
