// The front door of the controller's refreshes: the refresh entry, the
// refresh pass, restored devices, the device listing and Wake-on-LAN.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Device/MobileDeviceUDID.hpp"
#include "mobile-device-client/Power/HostPowerState.hpp"
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/Network/ModernWakeOnLAN.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Time/Duration.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexBase/Error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>

namespace WexIMDClient {

using platform::dispatch::waitOnMain;

using WexFoundation::CancellationError;
using ConnectionType = MobileDevice::ConnectionType;
using WexFoundation::shortMobileDeviceUDID;

// Returns a reference into the target, so it must not outlive it. Tasks that run on copy the
// target or the string instead.
const std::string& MobileDevicesController::RefreshSingleTarget::udid() const {
    if (const auto* stub = std::get_if<MobileDevice::Stub>(&value)) return stub->id;
    return std::get<std::string>(value);
}

// The dates set in these refreshes come from here, so a clock given in the options governs expiry,
// intervals and connection times alike.
WexBase::Date MobileDevicesController::now() const {
    return options_.wallClock ? options_.wallClock() : WexBase::Date::now();
}

HostPowerState MobileDevicesController::currentHostPowerState() const {
    return hostPowerState(platform::power::HostPower(options_.hostPower ? *options_.hostPower
                                                                        : platform::power::HostPowerOptions{}));
}

std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> MobileDevicesController::registry() const {
    return options_.registry();
}

// MARK: - Refresh entry

void MobileDevicesController::refresh(bool forceFullRefresh, bool triggeredByWakeUp, bool userInitiated) {
    // Throws instead of returning, so a caller can tell an ignored refresh from one that ran.
    if (!activatedFromWorker()) {
        logger_.warningLog("Ignoring refresh invoked on invalidated controller.");
        throw CancellationError();
    }
    // Done before the pass is joined. If a pass is already running, its flags win, and the Watches
    // would otherwise miss the user's request.
    if (userInitiated) requestUserInitiatedCompanionRefreshes();
    const RefreshOptions options{forceFullRefresh, triggeredByWakeUp, userInitiated};
    // A running pass is joined: its flags hold, not these.
    refreshTaskCoordinator_
        ->discoveryTask([weak = weak_from_this(), options](std::stop_token stop) {
            // Holds the controller weakly, so a waiting pass does not keep it alive. If it is gone
            // by then, the task ends without work and without an error.
            const auto self = weak.lock();
            if (!self) return;
            if (self->options_.refreshPass) self->options_.refreshPass(*self, options, stop);
        })
        .value();
}

// Collects the Watches by parent, so each parent gets one request. Two Watches of one phone, for
// example, become a single request with both UDIDs.
void MobileDevicesController::requestUserInitiatedCompanionRefreshes() {
    const auto known = waitOnMain(mainQueue_, [this] { return devices_.get(); });
    std::map<std::optional<std::string>, std::set<std::string>> groups;
    for (const auto& [udid, device] : known) {
        if (device.isCompanionDevice()) groups[device.companionParentUDID].insert(udid);
    }
    for (const auto& [parentUDID, watches] : groups) {
        // A Watch without a parent UDID, or whose parent has no record, is skipped: the request
        // needs the parent's full record.
        if (!parentUDID) continue;
        const auto parent = known.find(*parentUDID);
        if (parent == known.end()) continue;
        // Not awaited: the refresh goes on while the Watches are read.
        (void)refreshTaskCoordinator_->companionTask(
            CompanionRequest{parent->second, watches, false, true, CompanionTrigger::userInitiated}, true,
            companionOperation());
    }
}

// The returned operation may run after the caller has returned, so it holds the controller weakly
// and does nothing once it is gone.
MobileDeviceRefreshTaskCoordinator::CompanionOperation MobileDevicesController::companionOperation() {
    return [weak = weak_from_this()](const CompanionRequest& request, std::stop_token stop) {
        if (const auto self = weak.lock()) self->runCompanionRefresh(request, stop);
    };
}

// Chooses between a full refresh and a battery refresh. In order: the force flag, an empty device
// map, the age of the last full refresh, and otherwise only the devices whose battery date has
// expired.
void MobileDevicesController::runRefreshPass(const RefreshOptions& options, std::stop_token stop) {
    logger_.log(options.triggeredByWakeUp ? "Refresh (triggered by wake up)" : "Refresh");
    setRefreshing(true);
    // The error is kept rather than passed on at once, so that the removal and the end of the
    // refreshing state still happen. It is thrown again as the last step.
    std::exception_ptr failure;
    try {
        static constexpr const char* kTag = "[refresh(forceFullRefresh:triggeredByWakeUp:userInitiated:)]";
        if (options.forceFullRefresh) {
            logger_.log(fmt::format("{} This will be a full refresh (forceFullRefresh = true)", kTag));
            fullRefresh(stop);
        } else {
            const double secondsSinceLastFullRefresh = now().timeIntervalSince(state_->lastFullRefreshDate());
            const bool noDevices = waitOnMain(mainQueue_, [this] { return devices_.get().empty(); });
            const double interval = configuration_.value().fullRefreshInterval;
            // Tested before the interval: after a recent full refresh that found nothing, a forced
            // look is still made. The date alone would send the pass to the battery refresh.
            if (noDevices) {
                logger_.log(fmt::format("{} This will be a full refresh because we have no device stubs", kTag));
                fullRefresh(stop);
            } else if (secondsSinceLastFullRefresh >= interval) {
                // With an interval of 120, 120 seconds since the last full refresh are enough and
                // 119 are not.
                logger_.log(fmt::format("{} This will be a full refresh because we're past the minimum interval "
                                        "[secondsSinceLastFullRefresh = {}; interval = {}]",
                                        kTag, formattedSeconds(secondsSinceLastFullRefresh),
                                        formattedSeconds(interval)));
                fullRefresh(stop);
            } else {
                refreshBatteriesForExpiredDevices(stop);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Also after a failure; never after a cancellation or a wake-up.
    if (!options.triggeredByWakeUp && !stop.stop_requested()) {
        // Queued rather than run here, because removeExpiredDevices must be on the main queue. The
        // pass does not wait for it, and the block keeps the controller alive until it has run.
        mainQueue_.async([self = shared_from_this()] { self->removeExpiredDevices(); });
    }
    setRefreshing(false);
    if (failure) std::rethrow_exception(failure);
}

// Works for a device that may not have a live record yet. A Watch is read through its parent first
// and awaited; then a forced, user-initiated refresh follows for any kind of device, and its
// errors reach the caller.
void MobileDevicesController::refreshRestoredDevice(const std::string& udid) {
    auto device = waitOnMain(mainQueue_, [&]() -> std::optional<MobileDevice> {
        const auto found = devices_.get().find(udid);
        if (found != devices_.get().end()) return found->second;
        return std::nullopt;
    });
    // The live record comes first because its connection type is newer than the stored one.
    if (!device) device = storedBlueprint(udid);
    if (device && device->connectionType == MobileDevice::ConnectionType::companion) {
        try {
            refreshSingle(RefreshSingleTarget{udid}, MobileDevice::ConnectionType::companion, true).value();
        } catch (...) {
            // A single refresh reports its own failures.
        }
    }
    refresh(true, false, true);
}

std::optional<MobileDevice> MobileDevicesController::storedBlueprint(const std::string& udid) const {
    // Opens only that device's entry.
    return state_->storedBlueprint(udid);
}

// MARK: - Device listing

std::vector<MobileDevice::Stub> MobileDevicesController::fetchStubs() {
    // The ignored list is fetched on each listing, so a change to it takes effect at the next
    // refresh.
    const auto ignoredList = registry()->ignoredDeviceIdentifiers();
    const std::set<std::string> ignored(ignoredList.begin(), ignoredList.end());
    // requestStubsFromService()
    const auto reply = awaitServiceReply(client_.value(), [](MobileDeviceServiceClient& client, auto done) {
        client.deviceList(std::move(done));
    });
    const auto listed = MobileDevice::Stub::stubs(unwrapIMDResponse(WexBase::Value(reply)).responseOrThrow());

    // Keyed by UDID, so each device appears once in the result, in UDID order rather than in the
    // order of the service.
    std::map<std::string, MobileDevice::Stub> byUDID;
    for (const auto& stub : listed) {
        if (!isValidMobileDeviceUDID(stub.id)) {
            logger_.errorLog("Dropping listed device with an invalid UDID");
            continue;
        }
        if (ignored.contains(stub.id)) {
            logger_.log("Excluding ignored device " + shortMobileDeviceUDID(stub.id));
            continue;
        }
        // emplace keeps the first entry. Network first and USB second is replaced by USB; USB
        // first and network second stays USB, so the order of the listing does not matter.
        const auto [entry, inserted] = byUDID.emplace(stub.id, stub);
        // Listed over both USB and the network: reported once, as USB.
        if (!inserted && entry->second.connectionType == MobileDevice::ConnectionType::network &&
            stub.connectionType == MobileDevice::ConnectionType::USB) {
            entry->second = stub;
        }
    }
    std::vector<MobileDevice::Stub> stubs;
    stubs.reserve(byUDID.size());
    for (auto& [udid, stub] : byUDID) stubs.push_back(std::move(stub));
    return stubs;
}

// MARK: - Wake-on-LAN

void MobileDevicesController::wakeOnLAN(const std::string& macAddress, std::stop_token stop) {
    // The transport from the options replaces the system one when it is set.
    const WexFoundation::ModernWakeOnLAN waker(
        mobileDeviceLog(),
        options_.wakeOnLANTransport ? *options_.wakeOnLANTransport : WexFoundation::WakeOnLANTransport::system());
    waker.wake(macAddress, std::move(stop));
}

void MobileDevicesController::wakeOnLAN(const MobileDevice& device, std::stop_token stop) {
    if (!device.wifiAddress) throw WexBase::Error("Device WiFi address not available.");
    wakeOnLAN(*device.wifiAddress, std::move(stop));
}

// MARK: - LE and single-device refreshes

MobileDeviceRefreshTaskCoordinator::BLEOperation MobileDevicesController::bleRefreshOperation(
    const std::string& udid, std::optional<MobileDevice> blueprint) {
    // The UDID and blueprint are captured by value because the operation outlives this call. It
    // has to return a device, so a vanished controller is reported as a cancellation instead of a
    // plain return.
    return [weak = weak_from_this(), udid, blueprint = std::move(blueprint)](std::stop_token stop) -> MobileDevice {
        const auto self = weak.lock();
        if (!self) throw CancellationError();
        return self->refreshBLE(udid, blueprint, stop);
    };
}

// Waits for the LE task, so it must not be called on the main queue: refreshBLE itself waits for
// that queue. A failed read is thrown to the caller.
MobileDevice MobileDevicesController::requestBLERefresh(const std::string& udid) {
    return refreshTaskCoordinator_->bleTask(udid, bleRefreshOperation(udid, std::nullopt)).value();
}

// Finds a record for the device, reads it over Bluetooth LE, merges the reading on the main queue
// and registers the battery. The record is needed first because it holds the Bluetooth address to
// look for.
MobileDevice MobileDevicesController::refreshBLE(const std::string& udid, const std::optional<MobileDevice>& blueprint,
                                                 std::stop_token stop) {
    if (!activatedFromWorker() || stop.stop_requested()) {
        logger_.warningLog("Ignoring refreshBLE on invalidated controller.");
        throw CancellationError();
    }
    auto record = waitOnMain(mainQueue_, [&]() -> std::optional<MobileDevice> {
        const auto found = devices_.get().find(udid);
        if (found != devices_.get().end()) return found->second;
        return std::nullopt;
    });
    // From newest to oldest: the live record, the blueprint the caller passed, then the one in
    // storage. Storage is opened only when the first two give nothing.
    if (!record) record = blueprint;
    if (!record) record = storedBlueprint(udid);
    if (!record) throw WexBase::Error("Device not found via IMD and device blueprint unavailable for BLE refresh.");

    try {
        // Checked inside the try on purpose of the same handling: a bad address is logged and
        // marks an LE record as disconnected, just like a failed scan.
        if (!WexFoundation::WCBluetoothAddress::isValidMACAddress(record->address)) {
            throw WexBase::Error("Device not found via IMD and device Bluetooth address is not valid (" +
                                 record->address + ")");
        }
        const auto data = bleController_->fetchData(WexFoundation::WCBluetoothAddress(record->address),
                                                    record->bluetoothPeripheralIdentifier);
        // A read may take the whole scan limit: the reading goes onto the
        // record as it is now, so what a USB, network or companion read
        // wrote meanwhile stays, and a live connection of theirs is kept.
        record = waitOnMain(mainQueue_, [&] {
            const auto found = devices_.get().find(udid);
            // If the device was removed during the scan, the record found before it is used, and
            // upsertDevice adds the device again.
            auto current = found != devices_.get().end() ? found->second : *record;
            const auto at = now();
            current.update(data, at);
            // A phone live on USB keeps its USB type and only gains the LE reading. A record that
            // is disconnected, or connected in some other way, becomes an LE one; connectedAt
            // moves only if it was not connected before.
            const bool connectedElsewhere =
                current.isConnected && (current.connectionType == MobileDevice::ConnectionType::USB ||
                                        current.connectionType == MobileDevice::ConnectionType::network);
            if (!connectedElsewhere) {
                current.connectionType = MobileDevice::ConnectionType::bluetoothLE;
                if (!current.isConnected) current.connectedAt = at;
                current.isConnected = true;
            }
            upsertDevice(current);
            return current;
        });
    } catch (const std::exception& error) {
        logger_.errorLog("BLE refresh failed for " + shortMobileDeviceUDID(udid) + ": " + logDescription(error));
        // Only a record whose current type is LE is marked as disconnected. A failed scan says
        // nothing about a USB, network or companion connection, so those stay untouched.
        waitOnMain(mainQueue_, [&] {
            const auto found = devices_.get().find(record->id);
            if (found == devices_.get().end() ||
                found->second.connectionType != MobileDevice::ConnectionType::bluetoothLE) {
                return;
            }
            auto disconnected = found->second;
            disconnected.isConnected = false;
            disconnected.disconnectedAt = now();
            upsertDevice(disconnected);
        });
        // Thrown again so that whoever waits on the task learns of the failure.
        throw;
    }
    // Uses the merged record, after the try, so a reading without a usable level leaves the old
    // battery date in place.
    registerBatteryIfPositive(record->battery, record->id);
    logger_.log("BLE refresh succeeded for " + shortMobileDeviceUDID(udid));
    return *record;
}

// Starts the refresh of one device and returns its task, which runs on whether or not the caller
// waits. Companion reads go through the coordinator; the others are limited to one running task
// for each UDID.
WexFoundation::Task<void> MobileDevicesController::refreshSingle(const RefreshSingleTarget& target,
                                                                 MobileDevice::ConnectionType type, bool full) {
    if (type == ConnectionType::companion) {
        // No entry: the coordinator merges the requests of two calls.
        return WexFoundation::Task<void>::start([weak = weak_from_this(), udid = target.udid(), full](std::stop_token stop) {
            if (const auto self = weak.lock()) self->refreshSingleCompanion(udid, full, stop);
        });
    }
    // Started and stored under the lock, so the task's own removal always
    // comes after its store.
    return refreshSingleTasks_.withLock([&](std::map<std::string, SingleRefreshTask>& tasks) {
        const auto found = tasks.find(target.udid());
        // A second call joins the running task, and that task's type and full flag hold. A
        // cancelled task does not count, so a new one takes its place.
        if (found != tasks.end() && !found->second.task.isCancelled()) return found->second.task;
        const WexBase::UUID id;
        // Holds the controller strongly, unlike the companion task above, so it stays alive until
        // the task has removed its own entry. The id tells that entry from one stored later under
        // the same UDID.
        auto task = WexFoundation::Task<void>::start([self = shared_from_this(), target, type, full, id](std::stop_token stop) {
            self->performRefreshSingle(target, type, full, id, stop);
        });
        tasks.insert_or_assign(target.udid(), SingleRefreshTask{id, task});
        return task;
    });
}

// Turns the refresh of one Watch into a companion request to its parent. Errors are logged and not
// thrown on, so waiting on the task does not show whether the read worked.
void MobileDevicesController::refreshSingleCompanion(const std::string& udid, bool full, std::stop_token stop) {
    if (!activatedFromWorker() || stop.stop_requested()) return;
    logger_.log("Refresh single companion for " + shortMobileDeviceUDID(udid));
    const auto known = [&](const std::string& id) {
        return waitOnMain(mainQueue_, [&]() -> std::optional<MobileDevice> {
            const auto found = devices_.get().find(id);
            if (found != devices_.get().end()) return found->second;
            return std::nullopt;
        });
    };
    try {
        // The live record is asked first. If it is missing or has no parent UDID, the stored
        // blueprint decides, which may also leave the parent unknown.
        auto parentUDID = [&]() -> std::optional<std::string> {
            if (const auto watch = known(udid); watch && watch->companionParentUDID) return watch->companionParentUDID;
            if (const auto blueprint = storedBlueprint(udid)) return blueprint->companionParentUDID;
            return std::nullopt;
        }();
        if (!parentUDID) {
            throw WexBase::Error("Refresh single companion couldn't find companion parent UDID for " +
                                 shortMobileDeviceUDID(udid));
        }
        // The parent need not have a live record: its blueprint is enough to build the request.
        auto parent = known(*parentUDID);
        if (!parent) parent = storedBlueprint(*parentUDID);
        if (!parent) {
            throw WexBase::Error("Refresh single companion couldn't find companion parent device data for " +
                                 shortMobileDeviceUDID(udid));
        }
        // Names only this one Watch, not the parent's other companions, and passes over the
        // refresh interval because the read was asked for directly.
        const CompanionRequest request{.parent = *parent,
                                       .companionIdentifiers = {udid},
                                       .forceFullRead = full,
                                       .bypassRefreshInterval = true,
                                       .trigger = CompanionTrigger::targeted};
        // A running pass of the parent queues the request and ends before
        // serving it: "accepted" is logged then.
        refreshTaskCoordinator_->companionTask(request, true, companionOperation()).value();
        logger_.log("Refresh single companion request accepted for " + shortMobileDeviceUDID(udid));
    } catch (const std::exception& error) {
        logger_.errorLog("Refresh single companion failed for " + shortMobileDeviceUDID(udid) + ": " +
                         logDescription(error));
    }
}

// Runs one USB, network or LE refresh to its end. For USB and network it first needs a stub, then
// hands a list of one to processRefresh; if no stub can be found it falls back to LE where that is
// enabled.
void MobileDevicesController::performRefreshSingle(const RefreshSingleTarget& target, ConnectionType type, bool full,
                                                   const WexBase::UUID& taskID, std::stop_token stop) {
    const auto& udid = target.udid();
    const auto shortUDID = shortMobileDeviceUDID(udid);
    const auto failed = [&](const std::exception& error) {
        logger_.errorLog(fmt::format("Refresh single ({}) failed for {}: {}", description(type), shortUDID,
                                     logDescription(error)));
    };
    // No early return here: each branch has to reach the removal at the end, or the finished task
    // would stay listed and later calls would join it.
    if (!activatedFromWorker() || stop.stop_requested()) {
        logger_.warningLog("Ignoring refreshSingle invoked on invalidated controller.");
    } else if (type == ConnectionType::bluetoothLE) {
        logger_.log("Refresh single BLE for " + shortUDID);
        try {
            (void)requestBLERefresh(udid);
        } catch (const std::exception& error) {
            failed(error);
        }
    } else {
        logger_.log("Refresh single USB or network for " + shortUDID);
        std::optional<MobileDevice::Stub> stub;
        std::exception_ptr resolution;
        if (std::holds_alternative<MobileDevice::Stub>(target.value)) {
            // Built anew with the type of this call. After a change from network to USB, the old
            // stub still says network while the read must go over USB.
            stub = MobileDevice::Stub{udid, type};
        } else {
            logger_.log("Resolving stub for refresh single of device " + shortUDID);
            try {
                // The connection the service listed the device under is not
                // used: the caller's type decides.
                auto clock = clock_;
                // A device that has just connected may not be in the service's listing yet, so the
                // lookup is repeated with pauses of 200 ms before giving up.
                const auto found = WexFoundation::retrying(10, std::chrono::milliseconds(200),
                                                           [&] { return resolveStub(udid); }, stop, clock);
                stub = MobileDevice::Stub{found.id, type};
            } catch (...) {
                // Kept for the branch without LE, which reports it. With LE enabled, the fallback
                // takes its place and this error is not logged.
                resolution = std::current_exception();
            }
        }
        if (stub) {
            const auto started = clock_.now();
            // Read errors are handled inside the pass, so the line about finishing is logged after
            // a failed read too. The full flag only shapes the companion requests that follow.
            processRefresh({*stub}, full, stop);
            logger_.log("⏱️ Finished refresh single for " + shortUDID + " in " +
                        WexFoundation::formattedDuration(clock_.now() - started));
        } else if (configuration().bluetoothEnabled) {
            logger_.log("No stub found for refresh single of " + shortUDID + ", attempting BLE refresh");
            try {
                (void)requestBLERefresh(udid);
            } catch (const std::exception& error) {
                failed(error);
            }
        } else {
            logger_.log("No stub found for refresh single of " + shortUDID +
                        " and BLE for mobile devices is disabled, bailing");
            try {
                // resolution is set here for certain: the stub can be missing only after the catch
                // above has stored an error.
                std::rethrow_exception(resolution);
            } catch (const std::exception& error) {
                failed(error);
            }
        }
    }
    // The id is compared because a cancelled task may end after its replacement was stored.
    // Erasing by UDID alone would then drop the entry of the task still running.
    refreshSingleTasks_.withLock([&](std::map<std::string, SingleRefreshTask>& tasks) {
        const auto found = tasks.find(udid);
        if (found != tasks.end() && found->second.id == taskID) tasks.erase(found);
    });
}

std::set<std::string> MobileDevicesController::refreshSingleTaskUDIDsForTesting() const {
    std::set<std::string> udids;
    for (const auto& [udid, task] : refreshSingleTasks_.value()) udids.insert(udid);
    return udids;
}

// Goes through the full listing, so an ignored device or one with an invalid UDID is not found
// even if the service lists it. The error thrown at the end is what makes the retrying caller try
// again.
MobileDevice::Stub MobileDevicesController::resolveStub(const std::string& udid) {
    for (auto& stub : fetchStubs()) {
        if (stub.id == udid) return stub;
    }
    throw WexBase::Error("Device stub not found.");
}

} // namespace WexIMDClient
