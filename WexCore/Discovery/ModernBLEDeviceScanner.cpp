/*
 * Runs the event loop of a Bluetooth LE scanner and keeps its shared state consistent between
 * threads. A scan task takes events from the central in batches and handles them on one serial
 * queue, where the mutable state lives; after a batch the queue publishes an immutable snapshot
 * for readers on other threads. Setters go through the same queue by way of mutate(), which
 * publishes as well. Reports made during a batch are held back and go to the main queue together,
 * ahead of callbacks posted later. A scanner is created by make() and does nothing with the
 * central until activate() starts the task, and invalidate() stops it again.
 */
#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Device;

namespace {

// Tests the required options in a fixed order and names the first one that is absent. With both
// the aggregator and the knowledge missing, the message speaks of the aggregator alone.
void requireCollaborators(const ModernBLEDeviceScanner::Options& options) {
    const char* missing = !options.aggregator      ? "the headset status aggregator"
                          : !options.lowPowerMode  ? "the low-power preference"
                          : !options.sendTelemetry ? "the telemetry sender"
                          : !options.knowledge     ? "the device knowledge"
                                                   : nullptr;
    if (missing) throw std::invalid_argument(std::string("ModernBLEDeviceScanner needs ") + missing);
}

} // namespace

// The table is ordered by identifier bytes, which is the order of their
// upper-case text: no sort needed.
BLEDeviceAdvertisementStats& ModernBLEDeviceScanner::AdvertisementStatsTable::at(
    const UUID& identifier) {
    // The lower bound is either the entry itself or the place where a new one keeps the order.
    // With entries A and C, a search for B yields C, and B is inserted before it. The entries live
    // in a vector, so the returned reference holds only until the next insert or erase.
    const auto found = std::ranges::lower_bound(entries, identifier, {}, &BLEDeviceAdvertisementStats::id);
    if (found != entries.end() && found->id == identifier) return *found;
    return *entries.insert(found, BLEDeviceAdvertisementStats{identifier, 0, 0, 0});
}

// An identifier without counters leaves the table as it is. Without the equality test the entry
// after the gap would be erased in its place.
void ModernBLEDeviceScanner::AdvertisementStatsTable::erase(const UUID& identifier) {
    const auto found = std::ranges::lower_bound(entries, identifier, {}, &BLEDeviceAdvertisementStats::id);
    if (found != entries.end() && found->id == identifier) entries.erase(found);
}

std::shared_ptr<ModernBLEDeviceScanner> ModernBLEDeviceScanner::make(
    BLEProximityEngineSettings settings, std::shared_ptr<BLECentral> central,
    std::shared_ptr<BLEDevicePairingObserver> pairingObserver,
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> registry, Options options) {
    // This test has to come before construction: the constructor's initialiser list already
    // dereferences the aggregator pointer.
    requireCollaborators(options);
    // The constructor is private, so std::make_shared cannot reach it. The object must be owned by
    // a shared_ptr from the start, because the scan task, the reports and the subscription tokens
    // rely on weak_from_this().
    return std::shared_ptr<ModernBLEDeviceScanner>(new ModernBLEDeviceScanner(
        std::move(settings), std::move(central), std::move(pairingObserver), std::move(registry), options));
}

// Members are initialised in the order the class declares them, and some need earlier ones:
// clockOrigin_ reads clock_, and queue_ asks central_, which therefore must not be null. Moving
// those declarations in the header would break this. A clock or defaults pointer left null falls
// back to the boot-time clock or the standard defaults.
ModernBLEDeviceScanner::ModernBLEDeviceScanner(BLEProximityEngineSettings settings, std::shared_ptr<BLECentral> central,
                                               std::shared_ptr<BLEDevicePairingObserver> pairingObserver,
                                               std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> registry,
                                               Options options)
    : options_(options), clock_(options.clock != nullptr ? *options.clock : platform::dispatch::Clock::boottime()),
      aggregator_(*options.aggregator),
      standardDefaults_(options.standardDefaults != nullptr ? *options.standardDefaults
                                                            : platform::defaults::Defaults::standard()),
      knowledge_(options.knowledge),
      clockOrigin_(clock_.now()), dateOrigin_(WexBase::Date{std::floor(WexBase::Date::now().secondsSinceReferenceDate)}),
      central_(std::move(central)), pairingObserver_(std::move(pairingObserver)),
      deviceDescriptions_(std::move(registry)), logger_(BLEProximityEngineSubsystemName(), "ModernBLEDeviceScanner"),
      diagnosticsLogger_(CoreDiskLog::bluetooth().prefixed("ModernBLEDeviceScanner")),
      callbackQueue_(platform::dispatch::mainQueue()),
      queue_(central_->tableQueue().value_or(platform::dispatch::DispatchQueue("ModernBLEDeviceScanner"))),
      state_{.settings = std::move(settings)} {
    // Nothing runs on the queue yet: the first snapshot is made here.
    auto first = std::make_shared<Snapshot>();
    // Getters dereference the snapshot without a null test, so one must exist before the
    // constructor returns. The callbacks are shared with the state, and the remaining fields keep
    // their defaults, which match those of a fresh state.
    first->settings = state_.settings;
    first->callbacks = state_.callbacks;
    published_.store(std::move(first));
}

ModernBLEDeviceScanner::~ModernBLEDeviceScanner() {
    // Nothing else holds the scanner: its state is no longer shared.
    if (state_.scanTask) state_.scanTask->cancel();
    // The state is read directly here, as state() asserts the scanner's queue and the last owner
    // may let go on another thread.
    if (state_.lossTimer.timer) clock_.cancel(*state_.lossTimer.timer);
}

double ModernBLEDeviceScanner::now() const {
    // Adds the time elapsed on the scanner's clock to a date taken once at construction, so a
    // later change of the system date does not move the result. With a date origin of 1000 and a
    // clock that went from 50 s to 62.5 s, this gives 1012.5. The origin is floored to whole
    // seconds; the elapsed part keeps its fraction.
    return dateOrigin_.secondsSinceReferenceDate + std::chrono::duration<double>(clock_.now() - clockOrigin_).count();
}

// ---- State and snapshots -----------------------------------------------------------

ModernBLEDeviceScanner::State& ModernBLEDeviceScanner::state() {
    WEX_ASSERT_ON_QUEUE(queue_);
    return state_;
}

// Fills a new snapshot completely and then swaps the pointer, so a reader gets either the old one
// or the new one, never a mixture. A reader that still holds the old snapshot keeps it alive. A
// state field that a getter should expose must be copied here, or other threads will not see it
// change.
void ModernBLEDeviceScanner::publish() {
    const State& current = state();
    auto made = std::make_shared<Snapshot>();
    made->settings = current.settings;
    made->callbacks = current.callbacks;
    made->priorityDeviceIDs = current.priorityDeviceIDs;
    made->isScanning = current.isScanning;
    made->forceAggressiveScan = current.forceAggressiveScan;
    made->lastAdvertisementTimestamps.assign(current.lastAdvertisementTimestamps.begin(),
                                             current.lastAdvertisementTimestamps.end());
    made->records.assign(current.records.begin(), current.records.end());
    made->advertisementStats = current.advertisementStats.entries;
    made->smartChargingCaseByBudDeviceID = current.smartChargingCaseByBudDeviceID;
    made->isCaseEngagementEnabled = current.caseEngagement.isEnabled;
    made->caseEngagementDetectorCount = current.caseEngagement.detectors.size();
    // This is a sum over four tables, not a number of cases: one case with an entry in each of
    // them counts as 4.
    made->smartChargingCaseEntryCount =
        current.smartChargingCaseByBudDeviceID.size() + current.budDeviceUUIDBySmartChargingCaseID.size() +
        current.smartChargingCasePreviousStateByID.size() + current.smartChargingCaseLastSeen.size();
    published_.store(std::move(made));
}

const ProximityPairingAdvertisementInfo* ModernBLEDeviceScanner::Snapshot::record(const UUID& identifier) const {
    // The binary search works because publish() copies the records out of a std::map, already in
    // key order. The pointer returned belongs to the snapshot, so a caller must hold on to the
    // snapshot while using it.
    const auto found = std::ranges::lower_bound(records, identifier, {}, &std::pair<UUID, StoredRecord>::first);
    return found != records.end() && found->first == identifier ? found->second.get() : nullptr;
}

void ModernBLEDeviceScanner::mutate(const std::function<void()>& change) {
    // Work already on the queue publishes when it ends.
    if (queue_.isCurrent()) {
        change();
        return;
    }
    queue_.sync([&] {
        change();
        publish();
    });
}

// ---- Activation ----------------------------------------------------------------

void ModernBLEDeviceScanner::activate() {
    logger_.debug("activate()");
    if (const auto* classic = dynamic_cast<ClassicDevicePairingObserver*>(pairingObserver_.get())) {
        classic->client()->activate();
    }
    // The preference is read once per activation; a change made later reaches the central at the
    // next activate().
    const bool lowPower = options_.lowPowerMode();
    central_->update([lowPower](BLEScanParameters& parameters) { parameters.lowPowerMode = lowPower; });

    // The stream is registered here, so it sees the scan start it asks for.
    auto stream = central_->scan();
    // The task takes the events that are waiting, all of them, and has the
    // queue handle them in one piece: on this thread when the queue is idle
    // (no hand-over at all), else after the queue's work before them.
    auto task = WexFoundation::Task<>::start(
        [weak = weak_from_this(), stream = std::make_shared<WexFoundation::AsyncStream<BLEScanEvent>>(std::move(stream))](
            std::stop_token stop) mutable {
            // Kept from batch to batch, so a burst does not grow it again.
            std::vector<BLEScanEvent> batch;
            // While the task waits for an event it holds only a weak reference, so it does not
            // keep the scanner alive. The strong reference is taken for one batch and dropped at
            // the end of the pass. The loop ends on a stop request, at the end of the stream or
            // when the scanner is gone.
            while (!stop.stop_requested()) {
                auto event = stream->next(stop);
                if (!event || stop.stop_requested()) break;
                batch.clear();
                batch.push_back(std::move(*event));
                while (auto more = stream->tryNext()) batch.push_back(std::move(*more));
                auto self = weak.lock();
                if (!self) break;
                // An exception costs the rest of its own batch; the task logs it and goes on with
                // the next one.
                try {
                    self->queue_.sync([&] { self->handleScanEvents(batch); });
                } catch (const std::exception& error) {
                    self->logger_.error(std::string("Scan events failed: ") + error.what());
                }
            }
            if (auto self = weak.lock()) self->logger_.notice("Scan task terminated");
        });
    // An earlier scan task would handle every event a second time.
    mutate([&] {
        if (auto earlier = std::exchange(state().scanTask, task)) earlier->cancel();
    });
    scheduleDeviceLostTimer();
}

void ModernBLEDeviceScanner::invalidate() {
    logger_.debug("invalidate()");
    resetCaseEngagement(true, std::nullopt);
    central_->stopScan();
    cancelDeviceLostTimer();
    mutate([&] {
        // The identifiers are collected first, so that records can be discarded without disturbing
        // a loop over the same map.
        std::vector<UUID> identifiers;
        for (const auto& [identifier, info] : state().records) identifiers.push_back(identifier);
        discardStateOfUnpairedPeripherals(identifiers);
        state().lastAdvertisementTimestamps.clear();
        if (auto task = std::exchange(state().scanTask, std::nullopt)) task->cancel();
        // The scan task no longer sees the central's scanStopped: stop here,
        // which also ends the pairing observation.
        setIsScanning(false);
    });
}

// ---- Scan events -------------------------------------------------------------------

void ModernBLEDeviceScanner::handleScanEvents(const std::vector<BLEScanEvent>& events) {
    // One hand-over to the callback queue for the reports of the batch, also
    // when an event fails.
    state().heldReports.emplace();
    // The destructor sends the held reports and ends the holding on both ways out, normal return
    // and exception. It sends before it resets, since the reset destroys the list.
    struct SendHeld {
        ModernBLEDeviceScanner& scanner;
        ~SendHeld() {
            scanner.sendHeldReports();
            scanner.state().heldReports.reset();
        }
    };
    {
        const SendHeld send{*this};
        for (const auto& event : events) handleScanEvent(event);
    }
    publish();
    // Counted after the snapshot, so a waiter reads what the events did.
    handledScanEvents_.fetch_add(events.size());
}

void ModernBLEDeviceScanner::handleScanEvent(const BLEScanEvent& event) {
    using E = BLEScanEvent;
    if (std::holds_alternative<E::ScanStarted>(event.value)) {
        state().caseEngagement.isEnabled = true;
        setIsScanning(true);
    } else if (const auto* pairing = std::get_if<E::ProximityPairingData>(&event.value)) {
        // A refresh takes its own path and so bypasses the pairing steps, where advertisements are
        // recorded and counted.
        if (pairing->isRefresh) {
            handlePresenceRefresh(pairing->peripheral.identifier);
        } else {
            // This is the raw reading of the clock, not the date-based value that now() returns;
            // the two must not be compared with each other.
            const double uptime = std::chrono::duration<double>(clock_.now().time_since_epoch()).count();
            handleProximityPairing(*pairing, uptime);
        }
    } else if (const auto* smartCase = std::get_if<E::ChargingCaseFindMy>(&event.value)) {
        handleSmartChargingCase(smartCase->chargingCase);
    } else if (const auto* peers = std::get_if<E::FindMyPeers>(&event.value)) {
        for (const auto& peer : peers->peers) state().findMyPeers.insert_or_assign(peer.id, peer);
    } else if (const auto* other = std::get_if<E::DovezAdvertisement>(&event.value)) {
        const auto& callback = state().callbacks->didReceiveAdvertisement;
        // Advertisements from peripherals without a stored record are not passed on. The callback
        // and the event are copied into the posted work, because the batch may be cleared, and the
        // callback replaced, before the main queue gets to it.
        if (callback && state().records.contains(other->peripheralID)) {
            postCallback([callback = *callback, other = *other] { callback(other.peripheralID, other.rssi, other.mfgData); });
        }
    } else if (std::holds_alternative<E::ScanStopped>(event.value)) {
        resetCaseEngagement(true, std::nullopt);
        setIsScanning(false);
    } else if (std::holds_alternative<E::DenyListReset>(event.value)) {
        handlePeripheralDenyListReset();
    }
}

// The count is a total since creation, not a number of further events: when 5 have been handled
// and a test sends 3 more, it waits for 8. A count already reached returns true at once, even with
// a limit of zero.
bool ModernBLEDeviceScanner::waitForHandledScanEvents(std::uint64_t count,
                                                      platform::dispatch::Clock::Duration limit) const {
    // A wait without a lock (atomic waits have no time limit): the counter is
    // read between short sleeps.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (handledScanEvents_.load() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void ModernBLEDeviceScanner::setIsScanning(bool scanning) {
    // std::exchange stores the new value and returns the former one, so a repeated start or stop
    // ends here. That keeps the pairing observer from being activated or invalidated twice in a
    // row and the owner from hearing of a change that did not happen.
    if (std::exchange(state().isScanning, scanning) == scanning) return;
    // The callback is looked up when the work runs, not when it is posted, so a callback replaced
    // and published in between is the one called.
    postCallback([self = shared_from_this(), scanning] { self->snapshot()->callbacks->scanStateChanged(scanning); });
    if (scanning) {
        // A change of forceAggressiveScan made while idle applies now.
        const bool force = state().forceAggressiveScan;
        central_->update([force](BLEScanParameters& parameters) {
            if (force) {
                parameters.insertAggressiveReason(BLEScanParameters::AggressiveScanReason::forced);
            } else {
                parameters.aggressiveReasons.erase(BLEScanParameters::AggressiveScanReason::forced);
            }
        });
        // The scanner owns the observer, so a strong reference in this handler could form a cycle
        // in which neither is freed.
        pairingObserver_->activate([weak = weak_from_this()](const WexClassic::BluetoothClassicDevice&) {
            if (auto self = weak.lock()) self->handleNewDevicePaired();
        });
    } else {
        pairingObserver_->invalidate();
    }
}

// ---- Scan parameters -----------------------------------------------------------------

void ModernBLEDeviceScanner::setSettings(BLEProximityEngineSettings settings) {
    mutate([&] { state().settings = std::move(settings); });
}

void ModernBLEDeviceScanner::setForceAggressiveScan(bool force) {
    mutate([&] {
        // The wish is stored even while idle, but the central is told only when the value changed
        // during a scan. Set to true twice while scanning, it causes one update; set while idle,
        // it waits for setIsScanning().
        const bool changed = std::exchange(state().forceAggressiveScan, force) != force;
        if (!changed || !state().isScanning) return;
        central_->update([force](BLEScanParameters& parameters) {
            if (force) {
                parameters.insertAggressiveReason(BLEScanParameters::AggressiveScanReason::forced);
            } else {
                parameters.aggressiveReasons.erase(BLEScanParameters::AggressiveScanReason::forced);
            }
        });
    });
}

// Copies the whole set of callbacks, replaces the one the member pointer selects and installs the
// copy, so the others carry over. Running inside mutate() keeps two setters on different threads
// from overwriting each other's change.
template <class Member, class Value>
void ModernBLEDeviceScanner::setCallback(Member Callbacks::* member, Value callback) {
    mutate([&] {
        // Replaced, never changed in place: a snapshot shares the callbacks it was made with.
        auto next = std::make_shared<Callbacks>(*state().callbacks);
        (*next).*member = std::move(callback);
        state().callbacks = std::move(next);
    });
}

void ModernBLEDeviceScanner::setDidReceiveAdvertisement(std::optional<DidReceiveAdvertisement> callback) {
    // Taken before the callback is moved away. Passing no callback also withdraws the request for
    // all advertisement types from the central.
    const bool allow = callback.has_value();
    setCallback(&Callbacks::didReceiveAdvertisement, std::move(callback));
    central_->update([allow](BLEScanParameters& parameters) { parameters.allowAnyDovezAdvertisementType = allow; });
}

void ModernBLEDeviceScanner::setDeviceFound(DeviceFound callback) {
    setCallback(&Callbacks::deviceFound, std::move(callback));
}
void ModernBLEDeviceScanner::setDeviceChanged(DeviceChanged callback) {
    setCallback(&Callbacks::deviceChanged, std::move(callback));
}
void ModernBLEDeviceScanner::setDeviceLost(DeviceLost callback) {
    setCallback(&Callbacks::deviceLost, std::move(callback));
}
void ModernBLEDeviceScanner::setScanStateChanged(ScanStateChanged callback) {
    setCallback(&Callbacks::scanStateChanged, std::move(callback));
}
void ModernBLEDeviceScanner::setCaseEngagementTriggered(CaseEngagementTriggered callback) {
    setCallback(&Callbacks::caseEngagementTriggered, std::move(callback));
}
void ModernBLEDeviceScanner::setPerDeviceAdvertisementStatsChanged(AdvertisementStatsChanged callback) {
    setCallback(&Callbacks::perDeviceAdvertisementStatsChanged, std::move(callback));
}

// Holds a report while a batch is being handled and posts it by itself otherwise. The queue test
// must come first: it short-circuits, so other threads never touch heldReports. The report gets
// the scanner as an argument and need not capture it, which would keep it alive.
void ModernBLEDeviceScanner::enqueueReport(std::function<void(ModernBLEDeviceScanner&)> report) {
    if (queue_.isCurrent() && state_.heldReports) {
        state_.heldReports->push_back(std::move(report));
        return;
    }
    callbackQueue_.async([weak = weak_from_this(), report = std::move(report)] {
        if (auto self = weak.lock()) report(*self);
    });
}

void ModernBLEDeviceScanner::sendHeldReports() {
    auto& held = state().heldReports;
    if (!held || held->empty()) return;
    // The list is emptied but stays engaged, so later reports of the same batch are still held. If
    // reports A and B are waiting when a callback is posted, the main queue gets A and B in one
    // piece, then the callback, and a later report C in the next piece.
    callbackQueue_.async([weak = weak_from_this(), reports = std::exchange(*held, {})] {
        if (auto self = weak.lock()) {
            for (const auto& report : reports) report(*self);
        }
    });
}

void ModernBLEDeviceScanner::postCallback(std::function<void()> work) {
    // Held reports go out first; otherwise this callback would overtake reports made before it in
    // the same batch.
    if (queue_.isCurrent()) sendHeldReports();
    callbackQueue_.async(std::move(work));
}

// ---- Priority device ---------------------------------------------------------------------

std::optional<std::string> ModernBLEDeviceScanner::primaryPriorityDeviceID() const {
    const auto identifiers = priorityDeviceIDs();
    if (identifiers.empty()) return std::nullopt;
    // The set is ordered by identifier, so with a headset and its charging case both in it the
    // lower one is returned, whichever of the two that is.
    return identifiers.begin()->uuidString();
}

void ModernBLEDeviceScanner::setPrimaryPriorityDeviceID(const std::optional<std::string>& identifier) {
    // Text that does not parse becomes an empty optional and thus clears the current priority,
    // just as passing none does.
    setPrimaryPriorityDevice(identifier ? UUID::fromString(*identifier) : std::nullopt);
}

void ModernBLEDeviceScanner::setPrimaryPriorityDevice(const std::optional<UUID>& identifier) {
    mutate([&] {
        // With prioritization disabled even a request to clear is ignored, and the stored set
        // stays as it was.
        if (!state().settings.enableDevicePrioritization) {
            logger_.debug("Ignoring priority device request: prioritization is disabled");
            return;
        }
        if (!identifier) {
            state().priorityDeviceIDs.clear();
            stopPriorityScan();
            return;
        }
        std::set<UUID> identifiers{*identifier};
        const auto& cases = state().smartChargingCaseByBudDeviceID;
        // The headset's charging case is given priority along with it. A case heard in this
        // session wins over the one remembered in the registry, which is asked only when the cache
        // has no entry. The cache is keyed by identifier text, the registry by UUID. With neither,
        // the set holds the headset alone.
        if (const auto cached = cases.find(identifier->uuidString()); cached != cases.end()) {
            identifiers.insert(cached->second.id);
        } else if (deviceDescriptions_) {
            const auto known = deviceDescriptions_->knownChargingCaseIDByDeviceID();
            if (const auto found = known.find(*identifier); found != known.end()) identifiers.insert(found->second);
        }
        state().priorityDeviceIDs = identifiers;
        startPriorityScan(identifiers);
    });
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
    if (!state().settings.enableDevicePrioritization) return;
    logger_.debug("Stop priority scan");
    central_->update([](BLEScanParameters& parameters) { parameters.mergePriorityDeviceIDs({}); });
}

// ---- RSSI subscriptions, statistics, look-ups ----------------------------------------------------

WexBase::Cancellable ModernBLEDeviceScanner::subscribeToRSSIChanges(const std::string& peripheralID,
                                                                    RSSICallback callback) {
    const auto identifier = UUID::fromString(peripheralID);
    if (!identifier) return {};
    const UUID id;
    // The id tells apart several subscriptions to one peripheral, so ending one token leaves the
    // others in place.
    mutate([&] { state().rssiSubscribers[*identifier].emplace_back(id, std::move(callback)); });
    return WexBase::Cancellable([weak = weak_from_this(), deviceID = *identifier, id] {
        const auto self = weak.lock();
        if (!self) return;
        self->mutate([&] {
            auto& table = self->state().rssiSubscribers;
            const auto found = table.find(deviceID);
            if (found == table.end()) return;
            std::erase_if(found->second, [&](const auto& stored) { return stored.first == id; });
            // The last subscriber takes the peripheral's entry with it, so the table holds no
            // empty lists. The search above may find nothing if the entry was already removed.
            if (found->second.empty()) table.erase(found);
        });
    });
}

std::vector<BLEDeviceAdvertisementStats> ModernBLEDeviceScanner::perDeviceAdvertisementStats() const {
    // On the queue the live table is needed: countAdvertisement() calls this right after raising a
    // counter, before the next snapshot exists. Other threads must use the snapshot.
    if (queue_.isCurrent()) return state_.advertisementStats.entries;
    return snapshot()->advertisementStats;
}

std::optional<WexBase::Data> ModernBLEDeviceScanner::latestMFGData(const std::string& peripheralID) const {
    const auto identifier = UUID::fromString(peripheralID);
    if (!identifier) return std::nullopt;
    const auto current = snapshot();
    const auto* record = current->record(*identifier);
    if (!record) return std::nullopt;
    return record->mfgData;
}

bool ModernBLEDeviceScanner::hasVerifiedIdentity(const std::string& deviceID) const {
    const auto identifier = UUID::fromString(deviceID);
    if (!identifier) return false;
    const auto current = snapshot();
    const auto* record = current->record(*identifier);
    // An unknown peripheral, a record without pairing information and an unverified identity all
    // give false.
    return record && record->pairingInfo && record->pairingInfo->isVerified;
}

std::map<UUID, double> ModernBLEDeviceScanner::lastAdvertisementTimestamps() const {
    const auto current = snapshot();
    return {current->lastAdvertisementTimestamps.begin(), current->lastAdvertisementTimestamps.end()};
}

std::map<UUID, ProximityPairingAdvertisementInfo> ModernBLEDeviceScanner::advertisementInfo() const {
    std::map<UUID, ProximityPairingAdvertisementInfo> copy;
    for (const auto& [identifier, record] : snapshot()->records) copy.emplace(identifier, *record);
    return copy;
}

// Continues from the stored readings, or from the initial value for a peripheral without a record.
// In that second case nothing is stored here: the caller must put the result into a record, or the
// next reading starts afresh.
BLEDeviceRSSIData ModernBLEDeviceScanner::updateRSSIData(const Peripheral& peripheral, std::int64_t rssi) {
    auto& table = state().records;
    const auto found = table.find(peripheral.identifier);
    BLEDeviceRSSIData data = found != table.end() ? found->second->rssiData : BLEDeviceRSSIData::initial();
    data.addReading(rssi);
    if (found != table.end()) {
        // The record is copied before the change because published snapshots may share it with
        // readers on other threads.
        auto updated = std::make_shared<ProximityPairingAdvertisementInfo>(*found->second);
        updated->rssiData = data;
        found->second = std::move(updated);
    }
    return data;
}

void ModernBLEDeviceScanner::recordAdvertisement(ProximityPairingAdvertisementInfo info, const UUID& identifier,
                                                 bool accepted) {
    storeRecord(std::make_shared<const ProximityPairingAdvertisementInfo>(std::move(info)), identifier, accepted);
}

void ModernBLEDeviceScanner::storeRecord(StoredRecord record, const UUID& identifier, bool accepted) {
    // Read before the record is moved into the table. The counters go by the record's own
    // peripheral identifier, which is a separate value from the identifier that serves as the
    // table key.
    const UUID key = record->peripheral.identifier;
    state().records.insert_or_assign(identifier, std::move(record));
    countAdvertisement(key, accepted);
}

void ModernBLEDeviceScanner::countAdvertisement(const UUID& key, bool accepted) {
    // With collection off, neither the counters nor the statistics callback is touched.
    if (!state().settings.enableAdvertisementStatsCollection) return;
    // received grows every time, so the counters change with every call.
    auto& stats = state().advertisementStats.at(key);
    // Received stays equal to accepted plus dropped: from 2, 2 and 0, a dropped advertisement
    // leads to 3, 2 and 1.
    ++stats.received;
    if (accepted) {
        ++stats.accepted;
    } else {
        ++stats.dropped;
    }
    // Held here: the callback may replace the callbacks.
    const auto callbacks = state().callbacks;
    callbacks->perDeviceAdvertisementStatsChanged(perDeviceAdvertisementStats());
}

void ModernBLEDeviceScanner::applyCachedSmartChargingCase(Device& device) const {
    // Skips the look-up only when the device has both a case battery and a smart case; with one of
    // them missing, the cached case is still merged.
    if (device.battery(WexFoundation::Battery::Position::chargingCase) && device.smartChargingCase) return;
    const auto cached = cachedSmartChargingCase(device.id);
    if (!cached) return;
    mergeSmartChargingCase(device, *cached, false);
    logger_.debug("🐚 Updated externally-requested device with cached smart charging case data: " +
                  device.batteriesDescription());
}

std::optional<WexFoundation::SmartChargingCase> ModernBLEDeviceScanner::cachedSmartChargingCase(
    const std::string& deviceID) const {
    // The snapshot is held in a local because the table below may be a reference into it. On the
    // queue the live table is used instead, so a case cached earlier in the same batch is found.
    const auto current = snapshot();
    const auto& table = queue_.isCurrent() ? state_.smartChargingCaseByBudDeviceID
                                           : current->smartChargingCaseByBudDeviceID;
    const auto found = table.find(deviceID);
    if (found == table.end()) return std::nullopt;
    return found->second;
}

bool ModernBLEDeviceScanner::detailedLoggingEnabled() const {
    // Looked up at each call, so a changed default takes effect without a restart of the scanner;
    // a missing value means off.
    return standardDefaults_.boolForKey("WCModernBLEScannerDetailedLoggingEnabled").value_or(false);
}

} // namespace WexCore
