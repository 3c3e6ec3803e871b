// The companion refresh: the Watches paired to an iPhone, read through the
// iPhone (a full read of their records, or a battery-only read), merged with
// the stored batteries, and kept, or marked stale, when a read fails.

#include "mobile-device-client/Controller/MobileDevicesController.hpp"

#include "mobile-device-client/Device/MobileDeviceLog.hpp"
#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "mobile-device-client/Device/MobileDeviceUDID.hpp"
#include "mobile-device-client/Power/HostPowerState.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Time/Duration.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <fmt/ranges.h>

namespace WexIMDClient {

using platform::dispatch::waitOnMain;

using WexFoundation::shortMobileDeviceUDID;

namespace {

// Both kinds of companion read share these two values, which retriedRead hands to the retry
// helper.
constexpr int kCompanionReadRetries = 3;
constexpr auto kCompanionReadRetryDelay = std::chrono::milliseconds(500);
// These labels appear in the log lines as the source, so a full read and a battery-only read of
// the same Watch can be told apart.
constexpr const char* kFullSource = "companion-registry-full";
constexpr const char* kBatterySource = "companion-registry-battery";

// Rethrowing is the only way to look inside an exception_ptr. The pointer must not be null,
// because rethrowing a null one is undefined. Anything not derived from std::exception has no text
// to log and becomes "unknown".
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return logDescription(caught);
    } catch (...) {
        return "unknown";
    }
}

// The list is taken by value, so shortening and sorting work on a copy and the caller keeps its
// full UDIDs. Sorting happens after shortening and therefore orders the short forms.
std::string joinedShort(std::vector<std::string> udids, bool sorted) {
    for (auto& udid : udids) udid = shortMobileDeviceUDID(udid);
    if (sorted) std::sort(udids.begin(), udids.end());
    return fmt::format("{}", fmt::join(udids, ","));
}

std::string triggerName(CompanionTrigger trigger) { return std::string(WexFoundation::rawValue(trigger)); }

// The two update types keep their UDID in different places. These overloads let the companionRead
// template check either one with the same call.
const std::string& udidOf(const CompanionDeviceUpdate& update) { return update.device.id; }
const std::string& udidOf(const CompanionBatteryUpdate& update) { return update.id; }

// One companion request and its parse. Unreadable items get an error line
// each and are left out; the readable ones apply. The attempt fails (and is
// retried by the caller) when the reply is an error, has no readable
// "Devices" list, or holds only unreadable items.
template <class Update>
std::vector<Update> companionRead(
    const WexFoundation::DiskLog& logger, const platform::dispatch::Clock& clock,
    std::shared_ptr<MobileDeviceServiceClient> client, const MobileDevice& parent,
    const std::vector<std::string>& companionIdentifiers, const char* source,
    void (MobileDeviceServiceClient::*request)(const std::string&, std::uint64_t, const std::vector<std::string>&,
                                               MobileDeviceServiceClient::ReplyHandler),
    const std::function<CompanionParse<Update>(const ReplyDictionary&)>& parse) {
    // The clock starts before the request is sent, so the durations logged below cover the wait
    // for the reply as well as the parse.
    const auto started = clock.now();
    const auto parentShort = shortMobileDeviceUDID(parent.id);
    const auto connection = static_cast<std::uint64_t>(imdConnectionType(parent.connectionType));
    // The member pointer selects which service call is made. Both calls share one signature, so
    // everything around this line is the same for full and battery-only reads.
    const auto reply = awaitServiceReply(std::move(client), [&](MobileDeviceServiceClient& service, auto done) {
        (service.*request)(parent.id, connection, companionIdentifiers, std::move(done));
    });
    const auto unwrapped = unwrapIMDResponse(WexBase::Value(reply));
    const ReplyDictionary* response = unwrapped.response();
    // This is a lambda rather than a stored string, so each log line reports the time elapsed when
    // that line is written.
    const auto duration = [&] { return WexFoundation::formattedDuration(clock.now() - started); };
    // An item that is not a dictionary is described through an empty one, so it still gets its log
    // line instead of a null dereference.
    const auto itemLine = [&](const std::optional<std::string>& udid, const WexBase::Value& item,
                              const std::string& error) {
        const auto* fields = item.dictionaryValue();
        logger.errorLog("Companion response parse failed watch=" + (udid ? shortMobileDeviceUDID(*udid) : "unknown") +
                        " parent=" + parentShort + " source=" + source + " duration=" + duration() + " raw=[" +
                        CompanionBatteryDiagnostics::fromResponse(fields ? *fields : ReplyDictionary{}).description() +
                        "] error=" + error);
    };
    // The raw list is fetched separately from the parse so that the items can still be logged when
    // the parse throws. It stays null when the reply is an error or its device entry is not an
    // array, and the uses below test for that.
    const WexBase::Value::Array* items = nullptr;
    if (response) {
        if (const auto* value = response->find(WexIMD::kIMDDevicesKey)) items = value->arrayValue();
    }

    std::optional<CompanionParse<Update>> parsed;
    std::exception_ptr failure;
    // An error reply and a throwing parse are both stored in failure instead of being thrown here,
    // so they pass through the same logging before they leave the function.
    if (!response) {
        failure = std::make_exception_ptr(IMDClientError(*unwrapped.error()));
    } else {
        try {
            parsed = parse(*response);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        const auto error = describe(failure);
        // When the whole reply fails but its items are present, each item gets a line with the
        // same error: a reply with two items gives two lines. With no items, a single line for the
        // parent is written instead.
        if (items && !items->empty()) {
            for (const auto& item : *items) {
                const auto* fields = item.dictionaryValue();
                const auto* udid = fields ? fields->find(WexIMD::kIMDDeviceListItemUDID) : nullptr;
                const auto* text = udid ? udid->stringValue() : nullptr;
                // Only a well-formed UDID is put in the log line; a missing, non-text or malformed
                // one is logged as "unknown".
                itemLine(text && isValidMobileDeviceUDID(*text) ? std::optional<std::string>(*text) : std::nullopt,
                         item, error);
            }
        } else {
            logger.errorLog("Companion response unavailable or invalid parent=" + parentShort + " source=" + source +
                            " duration=" + duration() + " error=" + error);
        }
        // Rethrowing the stored exception keeps its original type for the retry loop and for the
        // failure handling further up.
        std::rethrow_exception(failure);
    }

    // Here the parse as a whole succeeded and only single items failed. Each failure carries its
    // index in the raw list, which is how the line can show the data that could not be read.
    for (const auto& item : parsed->failures) {
        itemLine(item.udid && isValidMobileDeviceUDID(*item.udid) ? item.udid : std::nullopt,
                 items ? items->at(item.index) : WexBase::Value(), describe(item.error));
    }
    std::vector<Update> updates;
    for (auto& update : parsed->updates) {
        // Companion UDIDs become server arguments and defaults keys.
        if (!isValidMobileDeviceUDID(udidOf(update))) {
            logger.errorLog(std::string("Dropping companion item with an invalid UDID parent=") + parentShort +
                            " source=" + source);
            continue;
        }
        updates.push_back(std::move(update));
    }
    // The attempt fails only if nothing usable is left and at least one item failed to parse. One
    // good item and two bad ones return the good one; two bad ones throw the first error. An empty
    // device list returns an empty result without an error, and so does a list whose items were
    // dropped only for invalid UDIDs.
    if (updates.empty() && !parsed->failures.empty()) std::rethrow_exception(parsed->failures.front().error);
    return updates;
}

} // namespace

// The powered interval applies only when the Watch is charging or plugged in and the host is on
// wall power; a Watch with no known battery gets the normal one. Taking the minimum means the
// powered setting can shorten the wait but not lengthen it: with a normal interval of 600, a
// powered value of 120 gives 120, while 900 still gives 600.
double MobileDevicesController::effectiveCompanionInterval(const std::optional<MobileDevice::Battery>& battery,
                                                           const HostPowerState& power) const {
    const auto configuration = configuration_.value();
    if (battery && (battery->charging || battery->pluggedIn) && power.isOnWallPower()) {
        return std::min(configuration.companionRefreshInterval, configuration.poweredCompanionRefreshInterval);
    }
    return configuration.companionRefreshInterval;
}

// MARK: - Entry and read decision

void MobileDevicesController::runCompanionRefresh(const CompanionRequest& request, std::stop_token stop) {
    // Activation, the stop request and the device table are checked together on the main queue.
    // The stored parent is preferred because the request's copy may have aged while it waited; the
    // request's copy is used when the table has no such device.
    const auto parent = waitOnMain(mainQueue_, [&]() -> std::optional<MobileDevice> {
        if (!activated_.get() || stop.stop_requested()) return std::nullopt;
        const auto found = devices_.get().find(request.parent.id);
        return found != devices_.get().end() ? found->second : request.parent;
    });
    if (!parent) return;
    const std::vector<std::string> identifiers(request.companionIdentifiers.begin(), request.companionIdentifiers.end());
    // Errors from either read end up here once their retries are spent. The handler receives the
    // identifiers as requested, possibly none, and works out the affected Watches itself.
    try {
        refreshCompanions(*parent, identifiers, request.forceFullRead, request.bypassRefreshInterval, request.trigger,
                          stop);
    } catch (const std::exception& error) {
        handleCompanionRefreshFailure(*parent, identifiers, request.trigger, error);
    }
}

// Chooses the cheapest read for each Watch: stored ones get a battery-only read once they are due,
// and unknown ones a full read. A forced full read skips that choice and passes the identifiers on
// unchanged, without looking at intervals.
void MobileDevicesController::refreshCompanions(const MobileDevice& parent,
                                                const std::vector<std::string>& companionIdentifiers,
                                                bool forceFullRead, bool bypassRefreshInterval,
                                                CompanionTrigger trigger, std::stop_token stop) {
    if (forceFullRead) {
        refreshCompanionRegistry(parent, companionIdentifiers, trigger, stop);
        return;
    }
    // The battery is copied out on the main queue so that the interval check below can run without
    // going back to the device table.
    struct Known {
        std::string udid;
        std::optional<MobileDevice::Battery> battery;
    };
    std::vector<Known> known;
    std::vector<std::string> fresh;
    waitOnMain(mainQueue_, [&] {
        const auto& devices = devices_.get();
        std::vector<std::string> candidates;
        // An explicit list wins over the stored relation, and repeated UDIDs are dropped with
        // their order kept. Without a list, the candidates are the stored Watches that name this
        // parent, so all of them are known and fresh stays empty.
        if (!companionIdentifiers.empty()) {
            for (const auto& udid : companionIdentifiers) {
                if (std::find(candidates.begin(), candidates.end(), udid) == candidates.end()) candidates.push_back(udid);
            }
        } else {
            for (const auto& [udid, device] : devices) {
                if (device.companionParentUDID == parent.id) candidates.push_back(udid);
            }
        }
        // Unknown Watches must take the full read, because refreshCompanionBatteries ignores a
        // UDID that has no stored record to update.
        for (const auto& udid : candidates) {
            if (const auto found = devices.find(udid); found != devices.end()) {
                known.push_back({udid, found->second.battery});
            } else {
                fresh.push_back(udid);
            }
        }
    });

    const auto power = currentHostPowerState();
    const auto dates = state_->lastBatteryRefreshDateByUDID();
    const auto at = now();
    std::vector<std::string> due;
    for (const auto& watch : known) {
        // Age is measured separately for each Watch, and reaching the interval exactly counts as
        // due: with an interval of 300 seconds, an age of 300 is read and 299 is not. The bypass
        // flag makes every known Watch due. Fresh Watches are not tested for age at all.
        const double age = at.timeIntervalSince(lastBatteryRefresh(dates, watch.udid));
        if (bypassRefreshInterval || age >= effectiveCompanionInterval(watch.battery, power)) due.push_back(watch.udid);
    }
    // A failed battery-only read ends the run before the new Watches are read.
    if (!due.empty()) refreshCompanionBatteries(parent, due, trigger, stop);
    if (!fresh.empty()) refreshCompanionRegistry(parent, fresh, trigger, stop);
}

// MARK: - Reads

std::vector<CompanionDeviceUpdate> MobileDevicesController::companionDevices(
    const MobileDevice& parent, const std::vector<std::string>& companionIdentifiers) {
    // The retry loop calls this once per attempt, so every attempt takes the client anew and the
    // time given to the parser is that of the attempt, not of the first try.
    return companionRead<CompanionDeviceUpdate>(
        logger_, clock_, client_.value(), parent, companionIdentifiers, kFullSource,
        &MobileDeviceServiceClient::companionDevicesForDeviceWithUDID,
        [&](const ReplyDictionary& response) { return CompanionDeviceUpdate::list(response, parent.id, now()); });
}

std::vector<CompanionBatteryUpdate> MobileDevicesController::companionBatteryUpdates(
    const MobileDevice& parent, const std::vector<std::string>& companionIdentifiers) {
    // The parser needs neither parent nor time here, since these updates are merged into records
    // that already hold the parent relation, and the update time is set during the merge.
    return companionRead<CompanionBatteryUpdate>(
        logger_, clock_, client_.value(), parent, companionIdentifiers, kBatterySource,
        &MobileDeviceServiceClient::companionBatteriesForDeviceWithUDID,
        [](const ReplyDictionary& response) { return CompanionBatteryUpdate::list(response); });
}

// Runs one read with its retries; logs the final failure and rethrows it.
// Returns the updates and the time all attempts took.
namespace {

// The read callable may run several times, so it must be repeatable; both callers pass a lambda
// that only sends a request and parses the reply. Device records are changed after this returns,
// so a failed attempt leaves them as they were.
template <class F>
auto retriedRead(const WexFoundation::DiskLog& logger, platform::dispatch::Clock clock, const MobileDevice& parent,
                 const std::vector<std::string>& companionIdentifiers, const char* source, CompanionTrigger trigger,
                 std::stop_token stop, F&& read) {
    const auto started = clock.now();
    try {
        // The start time lies outside the retry loop, so the duration includes the pauses between
        // attempts as well as the attempts themselves.
        auto updates = WexFoundation::retrying(kCompanionReadRetries, kCompanionReadRetryDelay, read, stop, clock);
        return std::pair(std::move(updates), WexFoundation::formattedDuration(clock.now() - started));
    } catch (const std::exception& error) {
        logger.errorLog("Companion read failed parent=" + shortMobileDeviceUDID(parent.id) + " source=" + source +
                        " trigger=" + triggerName(trigger) +
                        " duration=" + WexFoundation::formattedDuration(clock.now() - started) +
                        " requested=" + joinedShort(companionIdentifiers, false) + " error=" + logDescription(error));
        // A bare throw passes on the exception with its original type instead of a copy cut down
        // to std::exception.
        throw;
    }
}

} // namespace

// Performs the full read, then stores the results in two steps: first the parent's list of
// companions, then each Watch record with the parent's current address.
void MobileDevicesController::refreshCompanionRegistry(const MobileDevice& parent,
                                                       const std::vector<std::string>& companionIdentifiers,
                                                       CompanionTrigger trigger, std::stop_token stop) {
    const auto read = retriedRead(logger_, clock_, parent, companionIdentifiers, kFullSource, trigger, stop,
                                  [&] { return companionDevices(parent, companionIdentifiers); });
    const auto& updates = read.first;
    const auto& duration = read.second;

    // The parent is looked up again because it may have changed while the read was running;
    // writing back the copy from before the read would undo that change. If the stored list holds
    // A and B and the read returns B and C, the list becomes A, B, C. The returned record supplies
    // the address for the Watches below.
    const auto currentParent = waitOnMain(mainQueue_, [&] {
        const auto found = devices_.get().find(parent.id);
        // A parent that removal dropped meanwhile is not added back.
        if (found == devices_.get().end()) return parent;
        auto updated = found->second;
        // A parent's companion identifiers only grow.
        for (const auto& update : updates) {
            auto& known = updated.companionDeviceIdentifiers;
            if (std::find(known.begin(), known.end(), update.device.id) == known.end()) known.push_back(update.device.id);
        }
        upsertDevice(updated);
        return updated;
    });

    // Each Watch gets its own turn on the main queue, so other main-queue work can run between two
    // Watches instead of waiting for the whole batch.
    for (const auto& update : updates) {
        auto watch = update.device;
        watch.companionParentAddress = currentParent.address;
        // Looking up the previous battery and storing the merged one happen in a single main-queue
        // block, so no other main-queue change can fall between them. The block edits the outer
        // watch, which is why the registration and the log line after it see the resolved battery.
        waitOnMain(mainQueue_, [&] {
            const auto found = devices_.get().find(watch.id);
            const auto previous =
                found != devices_.get().end() ? found->second.battery : std::optional<MobileDevice::Battery>();
            // A full read without a battery drops the stored one.
            if (watch.battery) watch.battery = watch.battery->resolvingChargeState(previous);
            upsertDevice(watch);
        });
        registerBatteryIfPositive(watch.battery, watch.id);
        logCompanionSample(watch, currentParent, kFullSource, trigger, duration, update.diagnostics);
    }
}

// Performs the battery-only read and merges each result into the stored Watch. Unlike the full
// read, it adds no devices and leaves the parent record untouched.
void MobileDevicesController::refreshCompanionBatteries(const MobileDevice& parent,
                                                        const std::vector<std::string>& companionIdentifiers,
                                                        CompanionTrigger trigger, std::stop_token stop) {
    const auto read = retriedRead(logger_, clock_, parent, companionIdentifiers, kBatterySource, trigger, stop,
                                  [&] { return companionBatteryUpdates(parent, companionIdentifiers); });
    const auto& updates = read.first;
    const auto& duration = read.second;

    // The parent is only read here, to get its current address. If it was removed during the read,
    // the copy passed in serves instead.
    const auto currentParent = waitOnMain(mainQueue_, [&] {
        const auto found = devices_.get().find(parent.id);
        return found != devices_.get().end() ? found->second : parent;
    });
    for (const auto& update : updates) {
        // Starting from the stored record keeps every field that a battery-only reply does not
        // carry. The lookup is repeated because the Watch may have been removed since the read was
        // chosen; an empty result reports that, and the Watch is not created again.
        const auto applied = waitOnMain(mainQueue_, [&]() -> std::optional<MobileDevice> {
            const auto found = devices_.get().find(update.id);
            if (found == devices_.get().end()) return std::nullopt;
            auto watch = found->second;
            // The stored battery is passed in as the previous state before this assignment
            // replaces it.
            watch.battery = update.battery.resolvingChargeState(watch.battery);
            watch.lastUpdatedAt = now();
            watch.companionParentAddress = currentParent.address;
            upsertDevice(watch);
            return watch;
        });
        if (!applied) {
            logger_.warningLog("Ignoring battery-only response for unknown companion " + shortMobileDeviceUDID(update.id));
            continue;
        }
        registerBatteryIfPositive(applied->battery, update.id);
        logCompanionSample(*applied, currentParent, kBatterySource, trigger, duration, update.diagnostics);
    }
}

void MobileDevicesController::logCompanionSample(const MobileDevice& watch, const MobileDevice& parent,
                                                 const char* source, CompanionTrigger trigger,
                                                 const std::string& duration,
                                                 const CompanionBatteryDiagnostics& diagnostics) const {
    // A Watch without a battery still logs the same keys, with a level of -1.0 standing for no
    // value, so the line keeps one shape.
    std::string resolved = "level=-1.0,charging=false,pluggedIn=false,resolution=none,reason=none";
    if (const auto& battery = watch.battery) {
        resolved = fmt::format(
            "level={},charging={},pluggedIn={},resolution={},reason={}", formattedSeconds(battery->level.value()),
            battery->charging, battery->pluggedIn,
            battery->chargeStateResolution ? WexFoundation::rawValue(*battery->chargeStateResolution) : "none",
            battery->chargeStateResolutionReason ? WexFoundation::rawValue(*battery->chargeStateResolutionReason)
                                                 : "none");
    }
    // The raw part shows what the device reported and the resolved part what was kept after the
    // merge, so one line shows how the two differ.
    logger_.log("Companion battery sample watch=" + shortMobileDeviceUDID(watch.id) +
                " parent=" + shortMobileDeviceUDID(parent.id) + " source=" + source + " trigger=" +
                triggerName(trigger) + " duration=" + duration + " raw=[" + diagnostics.description() + "] resolved={" +
                resolved + "}");
}

// MARK: - Failure handling

void MobileDevicesController::handleCompanionRefreshFailure(const MobileDevice& parent,
                                                            const std::vector<std::string>& companionIdentifiers,
                                                            CompanionTrigger trigger, const std::exception& error) {
    // The affected Watches are the union of those requested, those listed by the parent and those
    // stored with this parent. If A is requested, the parent lists A and B, and C is stored as its
    // companion, the targets are A, B and C. The set removes repeats, so each Watch is handled
    // once.
    std::set<std::string> targets(companionIdentifiers.begin(), companionIdentifiers.end());
    targets.insert(parent.companionDeviceIdentifiers.begin(), parent.companionDeviceIdentifiers.end());
    waitOnMain(mainQueue_, [&] {
        for (const auto& [udid, device] : devices_.get()) {
            if (device.companionParentUDID == parent.id) targets.insert(udid);
        }
    });
    logger_.errorLog("Companion refresh failed parent=" + shortMobileDeviceUDID(parent.id) +
                     " watches=" + joinedShort({targets.begin(), targets.end()}, true) +
                     " trigger=" + triggerName(trigger) + " error=" + logDescription(error));
    state_->recordError(error, parent.id);
    // The error is recorded for every target, including Watches that have no stored record or were
    // never refreshed; the loop below is stricter and skips those.
    for (const auto& udid : targets) state_->recordError(error, udid);

    // Host power and refresh dates are read once for all targets, while the current time is taken
    // again for each Watch.
    const auto power = currentHostPowerState();
    const auto dates = state_->lastBatteryRefreshDateByUDID();
    const auto minimumStale = configuration_.value().minimumCompanionBatteryStaleInterval;
    for (const auto& udid : targets) {
        const auto last = dates.find(udid);
        // Never refreshed successfully: nothing to keep or mark.
        if (last == dates.end()) continue;
        // The record is looked up inside the block because the Watch may have gone since the
        // targets were collected. Each return in here leaves only the lambda, and the loop goes on
        // with the next Watch.
        waitOnMain(mainQueue_, [&] {
            const auto found = devices_.get().find(udid);
            if (found == devices_.get().end() || !found->second.battery) return;
            auto watch = found->second;
            const double interval = effectiveCompanionInterval(watch.battery, power);
            // A battery survives at least two refresh intervals, and never less than the
            // configured minimum. With a minimum of 900 seconds, an interval of 300 gives 900, and
            // an interval of 600 gives 1200.
            const double threshold = std::max(minimumStale, 2 * interval);
            const auto staleAt = last->second.addingTimeInterval(threshold);
            const auto at = now();
            // Reaching the threshold exactly already counts as stale.
            if (at >= staleAt) {
                // A battery already stale keeps its first mark.
                if (watch.battery->staleSince) return;
                // The mark is the moment the threshold was crossed, not the moment the failure was
                // noticed. With a last success at 10:00 and a threshold of 900 seconds it reads
                // 10:15, even if this failure comes at 10:40. The battery values themselves stay
                // as they were.
                watch.battery->staleSince = staleAt;
                upsertDevice(watch);
                logger_.log("Marked retained companion battery stale for " + shortMobileDeviceUDID(udid) +
                            " [lastSuccessfulRefresh=" + WexFoundation::formattedForLog(last->second) +
                            "; interval=" + formattedSeconds(interval) +
                            "; staleSince=" + WexFoundation::formattedForLog(staleAt) + "]");
                return;
            }
            // Below the threshold the stored record is left unchanged and only this line is
            // written; a later failed refresh repeats the check.
            logger_.log("Retaining fresh last-known companion value for " + shortMobileDeviceUDID(udid) +
                        " after refresh failure [age=" + formattedSeconds(at.timeIntervalSince(last->second)) +
                        "; staleThreshold=" + formattedSeconds(threshold) + "]");
        });
    }
}

} // namespace WexIMDClient
