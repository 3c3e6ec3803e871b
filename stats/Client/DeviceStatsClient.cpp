/*
 * Turns device sightings into batches of battery observations and signal events, and delivers them
 * to the statistics service. Each sighting moves to queue_, is compared with the last known state
 * of that device and adds its differences to a pending batch. A flush encodes the batch and puts
 * it in a line of unacknowledged ones, from which one at a time is sent and removed once the
 * service answers. The batching and delivery state belongs to queue_. Questions to the service
 * bypass that queue and block their caller, while the maintenance calls report through
 * completions.
 */
#include "stats/Client/DeviceStatsClient.hpp"

#include "stats/Query/StatsCoders.hpp"
#include "stats/Query/StatsQuery.hpp"
#include "stats/Query/StatsResponse.hpp"
#include "stats/Records/StatsTimestamp.hpp"
#include "stats/Service/StatsServiceNames.hpp"
#include "stats/Service/WexStats2Protocol.hpp"
#include "stats/StatsLog.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace WexStats {

using WexFoundation::Device;
using namespace platform::xpc;

namespace {

// Once the pending batch counts this many entries it is flushed at once, without waiting for the
// timer.
constexpr std::size_t kFlushThreshold = 200;
constexpr auto kFlushDelay = std::chrono::seconds(10);
constexpr std::size_t kMaxUnacknowledgedBatches = 100;
constexpr auto kMaxRetryDelay = std::chrono::minutes(5);

// A date that has no timestamp becomes 0.
std::int64_t timestampOf(WexBase::Date date) { return statsTimestamp(date).value_or(0); }

// The floor rounded toward zero to a multiple of 3.
std::int64_t roundedRSSIFloor(std::int64_t floor) { return floor + ((-floor) % 3); }

} // namespace

// Checks the options before anything is built and throws invalid_argument if a needed function is
// missing. Without a snapshot provider the client neither watches the computer's sleep nor reports
// heartbeat snapshots. Clients have to be made here, as the queued work relies on weak_from_this,
// which needs a shared owner.
std::shared_ptr<DeviceStatsClient> DeviceStatsClient::create(std::shared_ptr<DeviceStatsSnapshotProvider> snapshotProvider,
                                                             std::optional<XPCEndpoint> endpoint, Options options) {
    const bool observesSleep = snapshotProvider != nullptr;
    if (!options.isDeviceEligibleForStats) throw std::invalid_argument("DeviceStatsClient needs isDeviceEligibleForStats");
    if (observesSleep && !options.observeComputerSleepState) {
        throw std::invalid_argument("DeviceStatsClient with a snapshot provider needs observeComputerSleepState");
    }
    std::shared_ptr<DeviceStatsClient> client(
        new DeviceStatsClient(std::move(snapshotProvider), std::move(endpoint), std::move(options)));
    if (observesSleep) {
        // Set up after construction, since the weak reference needs the shared pointer to exist. A
        // strong one would form a cycle, because the client owns this observer.
        client->sleepObserver_.emplace(client->options_.observeComputerSleepState([weak = std::weak_ptr(client)](const bool& isSleeping) {
            auto self = weak.lock();
            if (!self) return;
            self->queue_.async([self, isSleeping] { self->handleComputerSleepChange(isSleeping); });
        }));
    }
    return client;
}

DeviceStatsClient::DeviceStatsClient(std::shared_ptr<DeviceStatsSnapshotProvider> snapshotProvider,
                                     std::optional<XPCEndpoint> endpoint, Options options)
    : subscribedToChanges_(WexCore::DeviceChanges::all.rawValue),
      queue_("DeviceStatsClient", {.clock = options.clock}), logger_(wexStatsLog().prefixed("DeviceStatsClient")),
      options_(std::move(options)), snapshotProvider_(std::move(snapshotProvider)) {
    // A given endpoint is used directly; otherwise the service is looked up by its name.
    const auto service =
        endpoint ? BusServiceAddress::endpoint(std::move(*endpoint)) : BusServiceAddress::xpcService(kDeviceStatsServiceName());
    // Takes the transport from options_, as the options parameter has been moved from by now.
    connection_ = std::make_unique<XPCClient>(service, XPCClient::Options{.transport = options_.transport});
}

DeviceStatsClient::~DeviceStatsClient() { connection_->invalidate(); }

// ---- Device feed -------------------------------------------------------------

WexCore::DeviceChanges DeviceStatsClient::subscribedToChanges() const {
    return WexCore::DeviceChanges::fromRawValue(subscribedToChanges_.load());
}

void DeviceStatsClient::setSubscribedToChanges(const WexCore::DeviceChanges& changes) {
    subscribedToChanges_.store(changes.rawValue);
}

// Runs on the caller's thread in enqueue and on the main queue in heartbeatSnapshots, so the
// supplied function must work from both.
bool DeviceStatsClient::isEligible(const std::string& deviceID) const {
    return options_.isDeviceEligibleForStats(deviceID);
}

void DeviceStatsClient::deviceFound(const Device& device) { enqueue(device, false); }

// The old state and the change set are ignored: process compares with the last state recorded
// here, so a difference is found even if an earlier change never arrived.
void DeviceStatsClient::deviceChanged(const Device&, const Device& to, const WexCore::DeviceChanges&) {
    enqueue(to, false);
}

void DeviceStatsClient::deviceLost(const Device& device) { enqueue(device, true); }

void DeviceStatsClient::enqueue(const Device& device, bool lost) {
    if (!isEligible(device.id)) return;
    // The device is copied for the later run, and the one queue keeps found, changed and lost in
    // the order they came. The weak reference means that waiting work does not keep the client
    // alive.
    queue_.async([weak = weak_from_this(), device, lost] {
        auto self = weak.lock();
        if (!self) return;
        if (lost) self->processLost(device);
        else self->process(device, false);
    });
}

// Appends to both lists and changes no state, so the caller must run it before it stores the new
// state. An empty previous stands for a device seen for the first time.
void DeviceStatsClient::diff(const std::optional<Device>& previous, const Device& device, std::int64_t ts,
                             bool heartbeat, std::vector<BatteryObservation>& battery,
                             std::vector<SignalEvent>& events) const {
    diffEngine_.batteryStep(previous, device, ts, heartbeat, battery);
    diffEngine_.connectionStep(previous, device, ts, events);
    if (device.kind == WexFoundation::DeviceKind::headset) {
        diffEngine_.headsetStep(previous, device, ts, events);
        // The floor is recorded on heartbeats alone, and only for headsets with a negative value:
        // -50 is stored as -48, while 0 or more is left out.
        if (heartbeat && device.rssiFloor < 0) {
            events.push_back({.ts = ts, .signal = StatsSignal::rssiFloor, .value = roundedRSSIFloor(device.rssiFloor)});
        }
    }
    diffEngine_.powerStep(previous, device, ts, events);
}

void DeviceStatsClient::process(const Device& device, bool heartbeat) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto found = previousDevices_.find(device.id);
    const std::optional<Device> previous =
        found == previousDevices_.end() ? std::nullopt : std::optional<Device>(found->second);
    // A heartbeat may find the device unchanged, so it is stamped with the current time; a real
    // change keeps the time at which the device was updated.
    const auto ts = timestampOf(heartbeat ? options_.now() : device.updatedAt.wrappedValue);
    std::vector<BatteryObservation> battery;
    std::vector<SignalEvent> events;
    diff(previous, device, ts, heartbeat, battery, events);
    // The first sighting opens the device's presence. That includes the first one after a loss or
    // after the computer slept, as both forget the previous state.
    if (!previous) events.push_back({.ts = ts, .signal = StatsSignal::presence, .value = 1});
    previousDevices_.insert_or_assign(device.id, device);
    // Noted even when no record comes of the sighting. heartbeatSnapshots hands this date out.
    lastSubmissionDates_.insert_or_assign(device.id, options_.now());
    if (!battery.empty() || !events.empty()) appendToPendingBatch(std::move(battery), std::move(events), device);
}

// Records the last differences, closes the presence and forgets the device, so that its next
// sighting counts as a first one. It then flushes without waiting for the timer.
void DeviceStatsClient::processLost(const Device& device) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto found = previousDevices_.find(device.id);
    const std::optional<Device> previous =
        found == previousDevices_.end() ? std::nullopt : std::optional<Device>(found->second);
    const auto ts = timestampOf(device.updatedAt.wrappedValue);
    std::vector<BatteryObservation> battery;
    std::vector<SignalEvent> events;
    diff(previous, device, ts, false, battery, events);
    // The later of the two times is taken so that the presence never ends before the device's last
    // update. With an update at 100 and a clock at 130 the end is 130; with an update at 140 it is
    // 140.
    events.push_back({.ts = std::max(ts, timestampOf(options_.now())), .signal = StatsSignal::presence, .value = 0});
    previousDevices_.erase(device.id);
    lastSubmissionDates_.erase(device.id);
    appendToPendingBatch(std::move(battery), std::move(events), device);
    flush();
}

void DeviceStatsClient::appendToPendingBatch(std::vector<BatteryObservation> battery, std::vector<SignalEvent> events,
                                             const Device& device) {
    WEX_ASSERT_ON_QUEUE(queue_);
    // A device's index is its place in the batch's device list. The first device gets 0 and the
    // second 1, and later records of the same device reuse the number, so its description is
    // stored once per batch. The size is read before the push, which makes it the new entry's
    // place.
    auto [entry, added] =
        pendingDeviceIndices_.try_emplace(device.id, static_cast<std::int64_t>(pendingBatch_.devices.size()));
    if (added) pendingBatch_.devices.push_back(ObservationBatch::DeviceRecord::fromDevice(device));
    const auto index = entry->second;
    for (auto& observation : battery) {
        // The index is known only here, so the diff's records get their device now.
        observation.device = index;
        pendingBatch_.battery.push_back(std::move(observation));
    }
    for (auto& event : events) {
        event.device = index;
        pendingBatch_.events.push_back(std::move(event));
    }
    if (pendingBatch_.count() < kFlushThreshold) scheduleFlush();
    else flush();
}

// Uses a marker in place of a device index, so no device record is added. It sets no flush timer
// either: the event stays in the pending batch until something else flushes it.
void DeviceStatsClient::appendSystemEvent(StatsSignal signal, std::int64_t value) {
    pendingBatch_.events.push_back(
        {.device = SignalEvent::systemDevice, .ts = timestampOf(options_.now()), .signal = signal, .value = value});
}

void DeviceStatsClient::handleComputerSleepChange(bool isSleeping) {
    WEX_ASSERT_ON_QUEUE(queue_);
    appendSystemEvent(StatsSignal::systemPower, isSleeping ? 0 : 1);
    if (!isSleeping) return;
    // Forgetting the states makes each device start afresh after waking, with a new presence
    // event. The submission dates stay. The flush then sends off what was gathered before the
    // sleep.
    previousDevices_.clear();
    flush();
}

void DeviceStatsClient::scheduleFlush() {
    // Later appends never move the deadline.
    if (flushTimer_) return;
    flushTimer_ = queue_.asyncAfter(kFlushDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->flush();
    });
}

void DeviceStatsClient::flush() {
    WEX_ASSERT_ON_QUEUE(queue_);
    // The timer is dropped here even when it is the one that fired, since scheduleFlush does
    // nothing while flushTimer_ is set.
    if (flushTimer_) {
        flushTimer_->cancel();
        flushTimer_.reset();
    }
    if (!pendingBatch_.isEmpty()) {
        // The batch and the index map must be emptied together. A device left in the map would
        // keep an index into the old list, and its record would be missing from the new batch.
        const auto batch = std::exchange(pendingBatch_, ObservationBatch{});
        pendingDeviceIndices_.clear();
        try {
            unacknowledgedBatches_.push_back(statsPropertyListEncoder().encode(batch));
        } catch (const std::exception& error) {
            // A batch that cannot be encoded is lost, as it has already been taken out of the
            // pending state.
            logger_.errorLog("Failed to encode observation batch: " + LodoFoundation::describe(error));
        }
        if (unacknowledgedBatches_.size() > kMaxUnacknowledgedBatches) {
            // The one on its way stays.
            unacknowledgedBatches_.erase(unacknowledgedBatches_.begin() + (sendingBatch_ ? 1 : 0));
            logger_.errorLog("Dropped the oldest observation batch: " + std::to_string(kMaxUnacknowledgedBatches) +
                             " wait for the statistics service");
        }
    }
    // A flush does not wait out a retry: the bus starts the service again.
    sendNextBatch();
}

void DeviceStatsClient::sendNextBatch() {
    WEX_ASSERT_ON_QUEUE(queue_);
    // One batch travels at a time, which keeps their order and lets batchDelivered know that the
    // answer is about the front one.
    if (sendingBatch_ || unacknowledgedBatches_.empty()) return;
    if (retryTimer_) {
        retryTimer_->cancel();
        retryTimer_.reset();
    }
    sendingBatch_ = true;
    const auto whenDone = [weak = weak_from_this()](DeliveryOutcome outcome) {
        auto self = weak.lock();
        if (!self) return;
        // batchDelivered must run on queue_, so the outcome is passed over to it from wherever the
        // reply arrives.
        self->queue_.async([weak = std::weak_ptr(self), outcome] {
            if (auto client = weak.lock()) client->batchDelivered(outcome);
        });
    };
    connection_->fetchServiceObject(
        XPCServiceObjectSynchronicity::asynchronous,
        [whenDone, bytes = unacknowledgedBatches_.front(),
         timeout = options_.requestTimeout](std::variant<XPCRemoteObject, XPCError> result) {
            const auto* service = std::get_if<XPCRemoteObject>(&result);
            if (!service) {
                whenDone(DeliveryOutcome::failed);
                return;
            }
            service->callAsync(kWexStats2IngestMember, {XPCObject::data(bytes)}, timeout, [whenDone](CallResult reply) {
                // A reply without values means the call failed, and the batch is tried again. A
                // first value of true means stored; an empty reply or any other value counts as
                // refused.
                const auto* values = std::get_if<XPCObject::Array>(&reply);
                if (!values) whenDone(DeliveryOutcome::failed);
                else if (!values->empty() && values->front().boolValue() == true) whenDone(DeliveryOutcome::stored);
                else whenDone(DeliveryOutcome::refused);
            });
        });
}

void DeviceStatsClient::batchDelivered(DeliveryOutcome outcome) {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Cleared before anything else, because sendNextBatch returns at once while it is set.
    sendingBatch_ = false;
    if (outcome == DeliveryOutcome::failed) {
        noteDelivery(false);
        // The ones behind it wait too, so that the service stores them in order.
        const auto delay = std::min(options_.retryDelay * (1 << std::min(failedDeliveries_, 16)),
                                    std::chrono::milliseconds(kMaxRetryDelay));
        ++failedDeliveries_;
        retryTimer_ = queue_.asyncAfter(delay, [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            self->retryTimer_.reset();
            self->sendNextBatch();
        });
        return;
    }
    // A refused batch would be refused again: it goes.
    if (outcome == DeliveryOutcome::refused) logger_.errorLog("The statistics service did not store an observation batch");
    // Relies on the front still being the batch that was sent, which flush respects when it drops
    // one.
    unacknowledgedBatches_.pop_front();
    failedDeliveries_ = 0;
    // A refusal counts as a delivery here, since the service did answer.
    noteDelivery(true);
    sendNextBatch();
}

void DeviceStatsClient::noteDelivery(bool delivered) {
    if (delivered) {
        failingDelivery_.store(false);
    } else if (!failingDelivery_.exchange(true)) {
        logger_.errorLog("Failed to deliver observation batch: the statistics service cannot be reached");
    }
}

// ---- Heartbeat -------------------------------------------------------------

std::vector<DeviceStatsSnapshot> DeviceStatsClient::heartbeatSnapshots() {
    if (!snapshotProvider_) return {};
    // The provider is read on the main queue and the dates on queue_. The first wait is over
    // before the second begins, so the two queues are never held together.
    const auto devices = platform::dispatch::waitOnMain([&] {
        std::vector<Device> eligible;
        for (auto& device : snapshotProvider_->currentDevices()) {
            if (isEligible(device.id)) eligible.push_back(std::move(device));
        }
        return eligible;
    });
    return queue_.sync([&] {
        std::vector<DeviceStatsSnapshot> snapshots;
        for (const auto& device : devices) {
            const auto date = lastSubmissionDates_.find(device.id);
            // No date means that nothing was submitted for the device yet, or nothing since it was
            // last lost.
            snapshots.push_back({device, date == lastSubmissionDates_.end() ? std::nullopt
                                                                             : std::optional(date->second)});
        }
        return snapshots;
    });
}

// ---- Questions ---------------------------------------------------------------

StatsResponse DeviceStatsClient::performQuery(const StatsQuery& query) {
    const auto bytes = statsPropertyListEncoder().encode(query);
    // Shared with the callbacks, so an answer that comes after the wait was given up still finds a
    // valid promise.
    auto answer = std::make_shared<std::promise<std::variant<WexBase::Data, XPCError, FetchError>>>();
    auto future = answer->get_future();
    const auto timeout = options_.requestTimeout;
    connection_->fetchServiceObject(
        XPCServiceObjectSynchronicity::asynchronous,
        [answer, bytes, timeout](std::variant<XPCRemoteObject, XPCError> result) {
            const auto* service = std::get_if<XPCRemoteObject>(&result);
            if (!service) {
                answer->set_value(std::get<XPCError>(result));
                return;
            }
            service->callAsync(kWexStats2QueryMember, {XPCObject::data(bytes)}, timeout, [answer](CallResult reply) {
                if (auto* error = std::get_if<XPCError>(&reply)) {
                    answer->set_value(*error);
                    return;
                }
                const auto& values = std::get<XPCObject::Array>(reply);
                auto data = values.empty() ? std::nullopt : values.front().dataValue();
                if (data) answer->set_value(std::move(*data));
                else answer->set_value(FetchError("No data returned from remote service"));
            });
        });
    // The connection's own bounds (connecting, the call's time-out) end the wait first.
    if (future.wait_for(timeout + std::chrono::milliseconds(XPCClient::Options{}.connectTimeout) +
                        std::chrono::seconds(5)) != std::future_status::ready) {
        throw XPCError(XPCError::Code::timedOut, "The statistics query timed out");
    }
    auto outcome = future.get();
    if (auto* error = std::get_if<XPCError>(&outcome)) throw *error;
    if (auto* error = std::get_if<FetchError>(&outcome)) throw *error;
    std::optional<StatsResponse> decoded;
    try {
        decoded = statsPropertyListDecoder().decode<StatsResponse>(std::get<WexBase::Data>(outcome));
    } catch (const std::exception& error) {
        // The details go to the log, while the caller gets a general FetchError.
        logger_.errorLog("Stats query decode error: " + LodoFoundation::describe(error));
        throw FetchError("Failed to decode response from remote service");
    }
    // A failure reported by the service is a well-formed response, so it is sorted out here and
    // never reaches expect.
    if (const auto* failure = std::get_if<StatsResponse::Failure>(&decoded->value)) throw FetchError(failure->description);
    return std::move(*decoded);
}

namespace {

// Returns a reference into the response. The callers below pass a temporary, which lives to the
// end of their return expression, so they must copy the member they want within it, as they do.
template <class Case>
const Case& expect(const StatsResponse& response) {
    const auto* value = std::get_if<Case>(&response.value);
    if (!value) throw DeviceStatsClient::FetchError("Unexpected response");
    return *value;
}

} // namespace

// This and the four questions after it differ in the query they send and the response case they
// accept; any other case throws a FetchError. They all block as performQuery does.
StatsTimeline DeviceStatsClient::timeline(const std::string& deviceID, const StatsRange& range) {
    return expect<StatsResponse::Timeline>(performQuery({StatsQuery::Timeline{deviceID, range}})).timeline;
}

DeviceUsageSummary DeviceStatsClient::summary(const std::string& deviceID, WexBase::Date start, WexBase::Date end) {
    return expect<StatsResponse::Summary>(performQuery({StatsQuery::RangeSummary{deviceID, start, end}})).summary;
}

// Shares its response case with the summary over a range, so only the query tells the two apart.
DeviceUsageSummary DeviceStatsClient::allTimeSummary(const std::string& deviceID) {
    return expect<StatsResponse::Summary>(performQuery({StatsQuery::AllTimeSummary{deviceID}})).summary;
}

std::vector<SessionRecord> DeviceStatsClient::sessions(const std::string& deviceID, WexBase::Date start,
                                                       WexBase::Date end) {
    return expect<StatsResponse::Sessions>(performQuery({StatsQuery::Sessions{deviceID, start, end}})).sessions;
}

std::vector<BatteryHealthPoint> DeviceStatsClient::batteryHealth(const std::string& deviceID) {
    return expect<StatsResponse::BatteryHealth>(performQuery({StatsQuery::BatteryHealth{deviceID}})).points;
}

// ---- Service maintenance -----------------------------------------------------

void DeviceStatsClient::deleteData(const std::string& deviceID, std::function<void(bool)> completion) {
    // The completion gets true only if the service's first value is true; an unreachable service,
    // a failed call and an empty reply all give false. It runs wherever the reply arrives, not on
    // queue_, and batches still waiting to be delivered are left as they are.
    connection_->fetchServiceObject(
        XPCServiceObjectSynchronicity::asynchronous,
        [deviceID, completion = std::move(completion), timeout = options_.requestTimeout](auto result) {
            const auto* service = std::get_if<XPCRemoteObject>(&result);
            if (!service) {
                completion(false);
                return;
            }
            service->callAsync(kWexStats2DeleteDataMember, {XPCObject::string(deviceID)}, timeout,
                               [completion](CallResult reply) {
                                   const auto* values = std::get_if<XPCObject::Array>(&reply);
                                   completion(values && !values->empty() && values->front().boolValue() == true);
                               });
        });
}

void DeviceStatsClient::getStatsServiceEndpoint(std::function<void(std::optional<XPCEndpoint>)> completion) {
    // Failures are not told apart: no service, a failed call, an empty reply or a value that is no
    // endpoint all end in nullopt. The callbacks hold the completion and the time-out but not the
    // client.
    connection_->fetchServiceObject(
        XPCServiceObjectSynchronicity::asynchronous,
        [completion = std::move(completion), timeout = options_.requestTimeout](auto result) {
            const auto* service = std::get_if<XPCRemoteObject>(&result);
            if (!service) {
                completion(std::nullopt);
                return;
            }
            service->callAsync(kWexStats2GetEndpointMember, {}, timeout, [completion](CallResult reply) {
                const auto* values = std::get_if<XPCObject::Array>(&reply);
                completion(values && !values->empty() ? values->front().endpointValue() : std::nullopt);
            });
        });
}

} // namespace WexStats
