/*
 * Guides the user through enrolling a charging case by listening to Bluetooth advertisements from
 * the headset's buds and from cases of the matching product. activate() creates a central and
 * scans once it is powered on. Bud and case advertisements are each reduced to "buds in case" and
 * "lid open" flags, and a change in them is appended to stateEntries_ by record(), which moves the
 * phase forward. The end, good or bad, goes through invalidate() before the last phase is set. The
 * session's state is confined to the main queue.
 */
#include "WexCore/Feeds/ChargingCaseEnrollmentSession.hpp"

#include "WexCore/Discovery/ProximityConversions.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/Date.hpp"

#include <exception>

namespace WexCore {

namespace le = platform::bluetooth::le;
using WexFoundation::HeadsetStatus;
using Phase = ChargingCaseEnrollmentPhase;

namespace {

// A bud or case level field above this reads as "no battery": the bud is not in the case.
constexpr std::uint8_t maxBatteryLevel = 100;

// The backend used when options_.makeCentral is empty.
std::shared_ptr<le::Central> bluezCentral() {
    return le::BluezCentral::create(platform::bluetooth::BluezObjectManager::connect(),
                                    {.monitorPath = ChargingCaseEnrollmentSession::monitorPath});
}

// One shared member is enough here, whereas status.contains() is used below where a particular
// member must be present.
bool containsAny(HeadsetStatus status, HeadsetStatus members) { return !status.isDisjoint(members); }

} // namespace

// The session must be owned by a shared_ptr, because weak_from_this() is what the central manager
// and the queued work receive.
std::shared_ptr<ChargingCaseEnrollmentSession> ChargingCaseEnrollmentSession::make(
    WexFoundation::DeviceDescription headsetDevice, WexFoundation::HeadsetProperties properties,
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options) {
    return std::shared_ptr<ChargingCaseEnrollmentSession>(
        new ChargingCaseEnrollmentSession(std::move(headsetDevice), std::move(properties), std::move(deviceDescriptions),
                                          std::move(knowledge), std::move(options)));
}

// logger_ reads headsetDevice.model from the parameter that headsetDevice_ then moves from, so
// logger_ has to stay declared before headsetDevice_: members are initialized in declaration
// order.
ChargingCaseEnrollmentSession::ChargingCaseEnrollmentSession(
    WexFoundation::DeviceDescription headsetDevice, WexFoundation::HeadsetProperties properties,
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options)
    : logger_(CoreDiskLog::chargingCaseEnrollment().prefixed(headsetDevice.model)),
      headsetDevice_(std::move(headsetDevice)), properties_(std::move(properties)), options_(std::move(options)),
      deviceDescriptions_(std::move(deviceDescriptions)), knowledge_(std::move(knowledge)),
      mainQueue_(platform::dispatch::mainQueue()) {}

// The central manager holds the session weakly; dropping it here ends its
// scan and its callbacks.
ChargingCaseEnrollmentSession::~ChargingCaseEnrollmentSession() = default;

// The phase is set even when it is equal to the current one; only the log line is limited to
// changes. The description is taken first because the phase is moved away on the next line.
void ChargingCaseEnrollmentSession::setPhase(Phase phase) {
    const bool changed = phase_.value() != phase;
    const std::string description = changed ? phase.description() : std::string();
    phase_.set(std::move(phase));
    if (changed) logger_.log("Phase: " + description);
}

void ChargingCaseEnrollmentSession::activate() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    // A call during a run changes nothing. Once invalidate() has ended the run, activate() may
    // begin another.
    if (isActive_) return;
    isActive_ = true;
    logger_.log("Activate");
    // Each run binds its own case peripheral: a case's random address may
    // have changed since the last one.
    headsetIdentifiers_ = deviceDescriptions_->allIdentifiers(headsetDevice_);
    casePeripherals_.clear();
    enrolledCasePeripheral_.reset();
    // Set before the scan is tried, since startScanIfPossible() may itself end in the failed
    // phase, which would otherwise be overwritten.
    setPhase(Phase::starting());
    startScanIfPossible();
}

// Runs in two passes: the first finds no manager_ and creates one, and a later one, queued by
// centralManagerDidUpdateState(), finds it powered on and scans. If the central is not ready,
// wantsScan_ stays true and the next state report tries again.
void ChargingCaseEnrollmentSession::startScanIfPossible() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!isActive_) return;
    if (manager_) {
        // A central that is not powered on yet is waited on, never replaced.
        if (manager_->state() != le::CentralState::poweredOn) return;
        wantsScan_ = false;
        // The phase moves to openCase before scanning, because record() ignores entries for step
        // purposes while the phase is still starting.
        setPhase(Phase::openCase());
        manager_->scanForPeripherals(CentralScanOptions{.allowDuplicates = false});
        return;
    }
    logger_.log("Activating central and waiting before starting scan");
    wantsScan_ = true;
    std::shared_ptr<le::Central> backend;
    try {
        backend = options_.makeCentral ? options_.makeCentral() : bluezCentral();
    } catch (const std::exception& error) {
        // manager_ is still empty at this point; invalidate() allows for that, so the run can end
        // the same way as a later failure.
        endFailed(std::string("no Bluetooth: ") + error.what());
        return;
    }
    // manager_ is assigned before start() is called, because the callbacks compare their central
    // with manager_.get() and drop reports from any other.
    manager_ = WexCentralManager::make(std::move(backend), weak_from_this(), mainQueue_, {.clock = options_.clock});
    manager_->setWexCentralDelegate(weak_from_this());
    manager_->setEnableFindMyAdvertisements(true);
    manager_->start();
}

// Ends the run but leaves the phase to the caller. casePeripherals_ and latestChargingCaseState_
// are kept as well, since endEnrollment() reads them after this call.
void ChargingCaseEnrollmentSession::invalidate() {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!isActive_) return;
    isActive_ = false;
    wantsScan_ = false;
    if (manager_) manager_->stopScan();
    // From here on a callback from the old central no longer matches manager_.get() and is
    // ignored, even if a new run has created another.
    manager_.reset();
    logger_.log("Invalidate");
}

void ChargingCaseEnrollmentSession::centralManagerDidUpdateState(WexCentralManager& central, le::CentralState state) {
    if (!isActive_ || &central != manager_.get()) return;
    logger_.log("Central state: " + le::rawValue(state));
    // These two states end the run; in others, such as powered off, the session goes on waiting.
    if (state == le::CentralState::unsupported || state == le::CentralState::unauthorized) {
        endFailed("Bluetooth is " + le::rawValue(state));
        return;
    }
    // wantsScan_ is cleared when the scan starts, so later state reports do not set the phase back
    // to openCase.
    if (!wantsScan_) return;
    // Queued so that this callback returns before the manager is asked to scan.
    // startScanIfPossible() checks isActive_ and the central's state again, as both may change
    // before the block runs.
    mainQueue_.async([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->startScanIfPossible();
    });
}

// ---- Advertisements -----------------------------------------------------------

void ChargingCaseEnrollmentSession::wexCentralManagerProximityPairingAdv(WexCentralManager& central,
                                                                         const WexBase::UUID& deviceUUID,
                                                                         const ProximityPairingAdvertisement& advertisement,
                                                                         const Peripheral& peripheral, int) {
    handleProximityPairing(central, deviceUUID, advertisement.record, peripheral);
}

void ChargingCaseEnrollmentSession::wexCentralManagerChargingCaseFindMyAdv(WexCentralManager& central,
                                                                           const WexBase::UUID&, const WexBase::Data&,
                                                                           const WexFoundation::casemfg& advertisement,
                                                                           const Peripheral& peripheral, int) {
    handleChargingCaseFindMy(central, advertisement, peripheral);
}

// Accepts a bud if its device UUID is among the identifiers loaded by activate(), or else if its
// Bluetooth address equals the headset's. An address the central cannot supply counts as no match.
bool ChargingCaseEnrollmentSession::belongsToHeadset(const WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                     const Peripheral& peripheral) const {
    if (headsetIdentifiers_.contains(deviceUUID.uuidString())) return true;
    // Two unknown addresses say nothing about the device: a stranger's buds
    // would pass for the headset.
    if (!headsetDevice_.address) return false;
    const auto address = central.fetchAddressForPeripheral(peripheral.identifier);
    return address && *address == *headsetDevice_.address;
}

std::pair<ChargingCaseHardwareState, ChargingCaseHardwareState> ChargingCaseEnrollmentSession::budHardwareStates(
    const WexFoundation::ppairmfg& advertisement) {
    // caseState1 is a signed 4-bit field: 1 to 7 say the lid is open, 8 to
    // 15 are negative.
    const std::uint8_t caseState1 = advertisement.caseState1();
    // With caseState1 at 3 and a status holding primaryInCase and secondaryInCase, both results
    // are budsInCase plus lidOpen. With caseState1 at 9 the lid test fails and the same status
    // gives budsInCase alone.
    const bool lid = caseState1 >= 1 && caseState1 <= 7;
    const HeadsetStatus status = headsetStatus(advertisement);
    HardwareState primary;
    HardwareState secondary;
    if (containsAny(status, HeadsetStatus::primaryInCase | HeadsetStatus::secondaryInCase))
        primary |= HardwareState::budsInCase;
    if (lid && containsAny(status, HeadsetStatus::primary | HeadsetStatus::primaryInCase))
        primary |= HardwareState::lidOpen;
    if (status.contains(HeadsetStatus::secondaryInCase)) secondary |= HardwareState::budsInCase;
    if (lid && containsAny(status, HeadsetStatus::secondary | HeadsetStatus::secondaryInCase))
        secondary |= HardwareState::lidOpen;
    return {primary, secondary};
}

ChargingCaseHardwareState ChargingCaseEnrollmentSession::caseHardwareState(const WexFoundation::casemfg& advertisement) {
    // Bytes 5 and 6 carry the buds' levels as the case reports them.
    const auto level = [&](std::size_t index) { return static_cast<std::uint8_t>(advertisement.bytes[index] & 0x7F); };
    HardwareState state;
    // Both levels must be in range, so a case holding a single bud does not count as budsInCase.
    if (level(5) <= maxBatteryLevel && level(6) <= maxBatteryLevel) state |= HardwareState::budsInCase;
    if (advertisement.status() >= 1 && advertisement.status() <= 7) state |= HardwareState::lidOpen;
    return state;
}

void ChargingCaseEnrollmentSession::handleProximityPairing(WexCentralManager& central, const WexBase::UUID& deviceUUID,
                                                           const WexFoundation::ppairmfg& advertisement,
                                                           const Peripheral& peripheral) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (&central != manager_.get() || !belongsToHeadset(central, deviceUUID, peripheral)) return;
    const auto [primary, secondary] = budHardwareStates(advertisement);
    const auto entries = stateEntries_.value();
    // A bud advertisement says nothing new about the case's own report, so the last stateFromCase
    // is carried over; it is empty until a case has been recorded.
    const StateEntry entry{.id = WexBase::UUID(),
                           .timestamp = WexBase::Date::now().secondsSinceReferenceDate,
                           .stateFromPrimaryBud = primary,
                           .stateFromSecondaryBud = secondary,
                           .stateFromCase = entries.empty() ? HardwareState{} : entries.back().stateFromCase};
    // Repeated advertisements with unchanged flags add no entry. The first one is recorded
    // whatever its flags, which lets record() see buds that are out of the case.
    if (!entries.empty() && entries.back().stateFromPrimaryBud == primary &&
        entries.back().stateFromSecondaryBud == secondary)
        return;
    record(entry);
}

// Updates what is known of this case and tells whether it is the one being enrolled. Until some
// case has shown an open lid, the answer is false for every case.
bool ChargingCaseEnrollmentSession::followCasePeripheral(const WexBase::UUID& peripheral, HardwareState state) {
    auto found = casePeripherals_.find(peripheral);
    if (found == casePeripherals_.end()) {
        // Advertisements with random addresses could fill memory without end.
        if (casePeripherals_.size() >= maxCasePeripherals) return false;
        found = casePeripherals_.emplace(peripheral, CasePeripheral{}).first;
    }
    found->second.latest = state;
    // lidOpenSeen stays set after the lid closes, while latest follows the newest report.
    // anotherCaseFollowedTheSteps() needs both to recognize an opening followed by a closing.
    if (state.contains(HardwareState::lidOpen)) found->second.lidOpenSeen = true;
    // The user opens the case first: the first case of the product to show
    // an open lid is the one enrolled.
    if (!enrolledCasePeripheral_ && found->second.lidOpenSeen) enrolledCasePeripheral_ = peripheral;
    return enrolledCasePeripheral_ == peripheral;
}

bool ChargingCaseEnrollmentSession::anotherCaseFollowedTheSteps() const {
    for (const auto& [peripheral, seen] : casePeripherals_) {
        if (peripheral == enrolledCasePeripheral_) continue;
        // The comparison is exact: a rival counts only if its lid was open earlier and its latest
        // state is budsInCase without lidOpen. One that is still open does not count.
        if (seen.lidOpenSeen && seen.latest == HardwareState::budsInCase) return true;
    }
    return false;
}

void ChargingCaseEnrollmentSession::handleChargingCaseFindMy(WexCentralManager& central,
                                                             const WexFoundation::casemfg& advertisement,
                                                             const Peripheral& peripheral) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (&central != manager_.get()) return;
    // Without a known case product ID no case advertisement is used.
    if (!properties_.chargingCaseProductID || *properties_.chargingCaseProductID != advertisement.pid()) return;
    const auto entries = stateEntries_.value();
    // A case report is used only after a first bud entry, because the new entry below copies the
    // buds' flags from the latest one.
    if (!isActive_ || entries.empty()) return;
    const HardwareState caseState = caseHardwareState(advertisement);
    // Comes before the check for an unchanged state, so that other cases are tracked too;
    // endEnrollment() depends on that record to detect a second candidate.
    if (!followCasePeripheral(peripheral.identifier, caseState)) return;
    // Refers into the local copy of the entries, so it stays valid while record() replaces the
    // stored list.
    const StateEntry& latest = entries.back();
    if (caseState == latest.stateFromCase) return;
    // If the conversion yields nothing, the previous case record is kept and the step is still
    // recorded.
    if (auto chargingCase = makeSmartChargingCaseDevice(peripheral, advertisement, 0, *knowledge_))
        latestChargingCaseState_ = std::move(*chargingCase);
    record(StateEntry{.id = WexBase::UUID(),
                      .timestamp = WexBase::Date::now().secondsSinceReferenceDate,
                      .stateFromPrimaryBud = latest.stateFromPrimaryBud,
                      .stateFromSecondaryBud = latest.stateFromSecondaryBud,
                      .stateFromCase = caseState});
}

// ---- Steps ---------------------------------------------------------------------

void ChargingCaseEnrollmentSession::record(const StateEntry& entry) {
    WEX_ASSERT_ON_QUEUE(mainQueue_);
    if (!isActive_) return;
    auto entries = stateEntries_.value();
    entries.push_back(entry);
    // Taken before the list is moved into stateEntries_.
    const bool onlyEntry = entries.size() == 1;
    stateEntries_.set(std::move(entries));

    const HardwareState both = HardwareState::budsInCase | HardwareState::lidOpen;
    const auto all = [&](HardwareState state) {
        return entry.stateFromPrimaryBud == state && entry.stateFromSecondaryBud == state &&
               entry.stateFromCase == state;
    };
    const Phase current = phase_.value();
    if (current.is<Phase::OpenCase>()) {
        // Buds that are both out in the very first entry lead to placeBudsInCase. Otherwise
        // openCase lasts until both buds and the case all report budsInCase and lidOpen, which
        // goes straight to closeCase.
        if (onlyEntry && !entry.stateFromPrimaryBud.contains(HardwareState::budsInCase) &&
            !entry.stateFromSecondaryBud.contains(HardwareState::budsInCase)) {
            setPhase(Phase::placeBudsInCase());
        } else if (all(both)) {
            setPhase(Phase::closeCase());
        }
    } else if (current.is<Phase::PlaceBudsInCase>()) {
        // Only the two buds' own reports matter here; neither the lid nor the case's report is
        // tested.
        if (entry.stateFromPrimaryBud.contains(HardwareState::budsInCase) &&
            entry.stateFromSecondaryBud.contains(HardwareState::budsInCase))
            setPhase(Phase::closeCase());
    } else if (current.is<Phase::CloseCase>()) {
        // Equality, not contains(): lidOpen must be gone from all three reports. If one bud still
        // reports budsInCase plus lidOpen, the phase stays at closeCase until its next change.
        if (all(HardwareState::budsInCase)) endEnrollment();
    }
}

void ChargingCaseEnrollmentSession::endEnrollment() {
    // Scanning stops before the outcome is judged, so an observer of the final phase finds the
    // session inactive.
    invalidate();
    if (anotherCaseFollowedTheSteps()) {
        // Someone else's case of the same product went through the same
        // steps: which one is the headset's cannot be told.
        logger_.errorLog("Two charging cases of the product went through the enrollment steps.");
        setPhase(Phase::failed(failureMessage));
        return;
    }
    // Empty when no case advertisement could be converted, even though the steps themselves were
    // completed.
    if (latestChargingCaseState_) {
        setPhase(Phase::finished(*latestChargingCaseState_));
        return;
    }
    logger_.errorLog("Reached end of enrollment without an enrolled case.");
    setPhase(Phase::failed(failureMessage));
}

// The reason goes only to the log; the failed phase carries the general failureMessage for the
// user.
void ChargingCaseEnrollmentSession::endFailed(std::string_view reason) {
    invalidate();
    logger_.errorLog(std::string("Ending enrollment: ") + std::string(reason));
    setPhase(Phase::failed(failureMessage));
}

} // namespace WexCore
