#pragma once

// The LE scan engine: turns the scan events of an LE central into headset
// reports (found, changed, lost) for its owner, the headset device feed.
//
// GUARANTEES
// - Scan events are handled one at a time, in stream order, on the scanner's
//   serial queue, which alone holds its state (one plain structure): the
//   queue of the central's identity table (BLECentral::tableQueue(), the one
//   other table its handling reads, so a report waits for no second queue),
//   else a queue of its own;
//   every change to that state runs there. Other threads read a snapshot the
//   queue publishes after each change. activate() again ends the earlier scan
//   task first, so no event is handled twice.
// - deviceFound, deviceChanged and deviceLost run on the main queue in the
//   order they were queued; scanStateChanged, didReceiveAdvertisement and the
//   RSSI subscribers run there too, in order with the reports. The reports of
//   the scan events handled in one piece go to the main queue in one piece.
//   caseEngagementTriggered and perDeviceAdvertisementStatsChanged run
//   synchronously on the event handling. The scanner holds no lock; a report
//   queued for a scanner that is gone is dropped. Operations that change
//   state wait for the scanner's queue (never call them from a scanner
//   callback that runs on it).
// - deviceLost is sent only for a device reported found or changed since its
//   last loss; a device reported lost and heard again is reported changed.
// - A headset is lost by silence alone: a timer with the normal-scan time-out
//   as period (on the clock given, the boot-time clock by default) reports
//   those silent for longer than that time-out. Presence refreshes of the LE
//   backend keep a tracked headset present without counting as
//   advertisements.
// - Every per-peripheral table is pruned when its peripheral is lost, except
//   the record of a paired headset whose identity the stack verified (kept
//   so that it is reported changed, not found, when it returns).
// - A headset whose identity is only a guess (a paired device of the same
//   product) is reported with its state but carries the invalid address
//   (ff:ff:ff:ff:ff:ff), so nothing routes audio to it or finds its battery
//   alerts; hasVerifiedIdentity() tells the two apart.
//
//   auto scanner = ModernBLEDeviceScanner::make(BLEProximityEngineSettings::defaultValue(), central,
//                                               pairingObserver, registry,
//                                               {.aggregator = &aggregator, .lowPowerMode = lowPower,
//                                                .sendTelemetry = send, .knowledge = knowledge});
//   scanner->setDeviceFound([](const Device& device) { show(device); });
//   scanner->activate();
//   ...
//   scanner->invalidate();

#include "WexCore/Discovery/BLEProximityEngineSettings.hpp"
#include "WexCore/Discovery/BLEScanEvent.hpp"
#include "WexCore/Discovery/ClassicDevicePairingObserver.hpp"
#include "WexCore/Discovery/FindMyPeer.hpp"
#include "WexCore/Discovery/HeadsetStatusAggregator.hpp"
#include "WexCore/Discovery/PentoTriggeredSignal.hpp"
#include "WexCore/Discovery/ScanRecords.hpp"
#include "WexCore/Discovery/ZorPodsCaseEngagementDetector.hpp"

#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/SmartChargingCase.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorage.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexCore {

class ModernBLEDeviceScanner : public std::enable_shared_from_this<ModernBLEDeviceScanner> {
public:
    using Device = WexFoundation::Device;
    using SmartChargingCase = WexFoundation::SmartChargingCase;
    using DeviceFound = std::function<void(const Device&)>;
    using DeviceChanged = std::function<void(const Device& old, const Device& updated, const DeviceChanges&)>;
    using DeviceLost = std::function<void(const Device&)>;
    using ScanStateChanged = std::function<void(bool)>;
    using AdvertisementStatsChanged = std::function<void(const std::vector<BLEDeviceAdvertisementStats>&)>;
    using DidReceiveAdvertisement = std::function<void(const WexBase::UUID&, std::int64_t, const WexBase::Data&)>;
    using RSSICallback = std::function<void(const std::string&, const BLEDeviceRSSIData&)>;
    using CaseEngagementTriggered = std::function<void(const ZorPodsCaseEngagementDetector::Trigger&)>;

    struct Options {
        // Timers, timestamps and uptime; the boot-time clock when null. Copied:
        // the scanner keeps it alive.
        platform::dispatch::Clock* clock = nullptr;
        // The readings remembered across advertisements; required, outlives
        // the scanner.
        HeadsetStatusAggregator* aggregator = nullptr;
        // Where "WCModernBLEScannerDetailedLoggingEnabled" is read; the
        // process's standard defaults when null.
        platform::defaults::Defaults* standardDefaults = nullptr;
        // The low-power preference (the synced isLowPowerProximityEnabled),
        // read at activate(); required.
        std::function<bool()> lowPowerMode{};
        // Sends the telemetry signal of each case-engagement trigger (the
        // process's telemetry manager); required. Called like
        // caseEngagementTriggered, on the event handling.
        std::function<void(const PentoTriggeredSignal&)> sendTelemetry{};
        // What the scanner knows of products; required.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
    };

    // What a smart charging case was matched to.
    struct CorrespondingDevice {
        Device device;
        WexBase::UUID headsetID{};
        bool fromRegistry = false;
    };

    // Throws std::invalid_argument without a required option.
    static std::shared_ptr<ModernBLEDeviceScanner> make(BLEProximityEngineSettings settings,
                                                        std::shared_ptr<BLECentral> central,
                                                        std::shared_ptr<BLEDevicePairingObserver> pairingObserver,
                                                        std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> registry,
                                                        Options options);
    ~ModernBLEDeviceScanner();
    ModernBLEDeviceScanner(const ModernBLEDeviceScanner&) = delete;
    ModernBLEDeviceScanner& operator=(const ModernBLEDeviceScanner&) = delete;

    // ---- Public operations ----------------------------------------------------

    BLEProximityEngineSettings settings() const { return snapshot()->settings; }
    void setSettings(BLEProximityEngineSettings settings);

    // The text of one priority identifier, or none.
    std::optional<std::string> primaryPriorityDeviceID() const;
    // Text that is not a UUID counts as none.
    void setPrimaryPriorityDeviceID(const std::optional<std::string>& identifier);
    std::set<WexBase::UUID> priorityDeviceIDs() const { return snapshot()->priorityDeviceIDs; }
    bool isScanning() const { return snapshot()->isScanning; }

    // Starts the scan task and the loss timer; ends an earlier scan task.
    void activate();
    // Stops the central and the scan task, the loss timer and the pairing
    // observation; drops the timestamps and the records that are not kept.
    void invalidate();

    std::optional<WexBase::Data> latestMFGData(const std::string& peripheralID) const;

    // The callback hears each reading of that peripheral on the callback
    // queue until the token ends; text that is not a UUID registers nothing.
    // A token that outlives the scanner ends nothing.
    WexBase::Cancellable subscribeToRSSIChanges(const std::string& peripheralID, RSSICallback callback);

    void setDeviceFound(DeviceFound callback);
    void setDeviceChanged(DeviceChanged callback);
    void setDeviceLost(DeviceLost callback);
    void setScanStateChanged(ScanStateChanged callback);
    void setPerDeviceAdvertisementStatsChanged(AdvertisementStatsChanged callback);
    void setCaseEngagementTriggered(CaseEngagementTriggered callback);
    // Also tells the central whether to report every Dovez advertisement type.
    void setDidReceiveAdvertisement(std::optional<DidReceiveAdvertisement> callback);

    // Sorted by the text of the identifier.
    std::vector<BLEDeviceAdvertisementStats> perDeviceAdvertisementStats() const;

    // The identity behind the device of this peripheral (identifier text) was
    // verified by the stack, not guessed by product.
    bool hasVerifiedIdentity(const std::string& deviceID) const;

    // ---- Operations of the headset device feed ---------------------------------

    bool forceAggressiveScan() const { return snapshot()->forceAggressiveScan; }
    // Sent at once while scanning, else at the next scan start.
    void setForceAggressiveScan(bool force);
    void setPrimaryPriorityDevice(const std::optional<WexBase::UUID>& identifier);
    // Merges the cached smart charging case of a device from another source.
    void applyCachedSmartChargingCase(Device& device) const;
    // The telemetry signal of a case-engagement trigger.
    static PentoTriggeredSignal makePentoTelemetryParameters(const ZorPodsCaseEngagementDetector::Trigger& trigger) {
        return WexCore::makePentoTelemetryParameters(trigger);
    }

    // ---- Operations of the ingestion (on the scanner's queue) ---------------------

    BLEDeviceRSSIData updateRSSIData(const Peripheral& peripheral, std::int64_t rssi);
    void recordAdvertisement(ProximityPairingAdvertisementInfo info, const WexBase::UUID& identifier, bool accepted);
    void handleScanEvent(const BLEScanEvent& event);
    void handleProximityPairing(const BLEScanEvent::ProximityPairingData& data, double uptime);

    // The steps of handleProximityPairing, each on the scanner's queue.
    struct Ingestion {
        const BLEScanEvent::ProximityPairingData& data;
        double uptime = 0;
        std::string idText{};
        ProximityPairingAdvertisementInfo record{};
        // The stored record as it was (records are replaced, never changed).
        std::shared_ptr<const ProximityPairingAdvertisementInfo> previous{};
        // record and previous are set: the advertisement passed the first
        // test (a change of data or RSSI, or a priority peripheral).
        bool recordCopied = false;
        BLEDeviceRSSIData rssi{};
        bool rssiChange = false;
        bool advertisementChange = false;
        // The identity provider's answer, shared (asked for every
        // advertisement of a case-engagement headset).
        std::shared_ptr<const DevicePairingInfo> identity{};
        std::shared_ptr<const WexFoundation::HeadsetProperties> properties{};
        // Until the report moves it into the record.
        std::optional<Device> device{};
    };
    // Marks the peripheral present and starts a new record from the stored
    // one (only for an advertisement that may change it); feeds
    // case engagement (which needs the identity first) and the RSSI
    // statistics. False when the advertisement changes nothing worth a look.
    bool filterAdvertisement(Ingestion& ingestion);
    // The paired-device identity and the headset's properties; false without them.
    bool identifyHeadset(Ingestion& ingestion);
    // The headset device of the advertisement.
    void buildDevice(Ingestion& ingestion);
    // The separately advertised smart charging case, when one is known.
    void mergeChargingCase(Ingestion& ingestion);
    // Stores the record and queues found or changed for a paired headset.
    void reportDevice(Ingestion& ingestion);
    // A record dropped after the filter keeps the previous record's device,
    // and its identity unless one was found.
    void carryOverDropped(Ingestion& ingestion);

    // ---- Presence and loss ---------------------------------------------------------

    void checkTimeouts();
    void effectiveReportDeviceLost(const WexBase::UUID& identifier);
    void discardStateOfUnpairedPeripherals(const std::vector<WexBase::UUID>& identifiers);
    void handleNewDevicePaired();
    void handlePeripheralDenyListReset();
    void resetCaseEngagement(bool disable, const std::optional<WexBase::UUID>& deviceID);

    // ---- Smart charging cases (correspondingDevice on the scanner's queue) -----------

    void handleSmartChargingCase(const SmartChargingCase& smartCase);
    void reingestSmartChargingCases(std::int64_t productID);
    std::optional<CorrespondingDevice> correspondingDevice(const SmartChargingCase& smartCase) const;
    std::optional<Device> makeRegistryDevice(const SmartChargingCase& smartCase,
                                             const WexFoundation::DeviceDescription& description) const;

    // ---- For tools and tests ----------------------------------------------------------

    // Runs `work` on the scanner's queue, waits for it and publishes what it
    // changed: where a test calls the ingestion steps above.
    void runOnQueue(const std::function<void()>& work) { mutate(work); }
    // Scan events handled since creation.
    std::uint64_t handledScanEventCount() const { return handledScanEvents_.load(); }
    // Waits until `count` events have been handled; false at the limit.
    [[nodiscard]] bool waitForHandledScanEvents(std::uint64_t count, platform::dispatch::Clock::Duration limit) const;
    // Seconds since 1 January 2001 by the scanner's clock.
    double now() const;
    std::map<WexBase::UUID, double> lastAdvertisementTimestamps() const;
    std::map<WexBase::UUID, ProximityPairingAdvertisementInfo> advertisementInfo() const;
    bool isCaseEngagementEnabled() const { return snapshot()->isCaseEngagementEnabled; }
    std::size_t caseEngagementDetectorCount() const { return snapshot()->caseEngagementDetectorCount; }
    std::size_t smartChargingCaseEntryCount() const { return snapshot()->smartChargingCaseEntryCount; }

private:
    struct CaseEngagementState {
        bool isEnabled = true;
        std::map<WexBase::UUID, ZorPodsCaseEngagementDetector> detectors{};
    };
    struct Callbacks {
        DeviceFound deviceFound = [](const Device&) {};
        DeviceChanged deviceChanged = [](const Device&, const Device&, const DeviceChanges&) {};
        DeviceLost deviceLost = [](const Device&) {};
        ScanStateChanged scanStateChanged = [](bool) {};
        AdvertisementStatsChanged perDeviceAdvertisementStatsChanged = [](const std::vector<BLEDeviceAdvertisementStats>&) {};
        std::optional<DidReceiveAdvertisement> didReceiveAdvertisement{};
        CaseEngagementTriggered caseEngagementTriggered = [](const ZorPodsCaseEngagementDetector::Trigger&) {};
    };
    // A stored record is replaced, never changed in place: a snapshot shares
    // the records it was made with instead of copying each.
    using StoredRecord = std::shared_ptr<const ProximityPairingAdvertisementInfo>;
    using RecordTable = std::map<WexBase::UUID, StoredRecord>;
    // Each peripheral's counters, ordered by identifier: the statistics
    // callback gets them whole after every advertisement, as one copy.
    struct AdvertisementStatsTable {
        std::vector<BLEDeviceAdvertisementStats> entries{};
        // The peripheral's counters, zero when new.
        BLEDeviceAdvertisementStats& at(const WexBase::UUID& identifier);
        void erase(const WexBase::UUID& identifier);
    };
    struct LossTimer {
        std::optional<platform::dispatch::Clock::TimerId> timer{};
        // Bumped at every schedule and cancel, so a timer that fires late does nothing.
        std::uint64_t generation = 0;
    };

    // Everything the scanner knows. Only work on queue_ reads or writes it.
    struct State {
        BLEProximityEngineSettings settings;
        // Shared with the snapshots.
        std::shared_ptr<const Callbacks> callbacks = std::make_shared<const Callbacks>();
        std::set<WexBase::UUID> priorityDeviceIDs{};
        bool isScanning = false;
        bool forceAggressiveScan = false;
        std::optional<WexFoundation::Task<>> scanTask{};
        LossTimer lossTimer{};
        std::map<WexBase::UUID, double> lastAdvertisementTimestamps{};
        // Per peripheral, each subscriber's callback under its token's id.
        std::map<WexBase::UUID, std::vector<std::pair<WexBase::UUID, RSSICallback>>> rssiSubscribers{};
        AdvertisementStatsTable advertisementStats{};
        RecordTable records{};
        // Peripherals whose device the owner holds as present: added by a
        // found or changed report, removed by the lost report.
        std::set<WexBase::UUID> reportedPeripherals{};
        CaseEngagementState caseEngagement{};
        // While scan events are handled: their reports, sent when they end.
        std::optional<std::vector<std::function<void(ModernBLEDeviceScanner&)>>> heldReports{};
        std::map<WexBase::UUID, FindMyPeer> findMyPeers{};
        std::map<std::string, SmartChargingCase> smartChargingCaseByBudDeviceID{};
        std::map<WexBase::UUID, WexBase::UUID> budDeviceUUIDBySmartChargingCaseID{};
        std::map<WexBase::UUID, SmartChargingCase> smartChargingCasePreviousStateByID{};
        // When each smart charging case was last heard; cases silent for
        // longer than the time-out leave the three case tables.
        std::map<WexBase::UUID, double> smartChargingCaseLastSeen{};
    };
    // What other threads read: a copy of the state, published by the queue
    // after every batch of scan events. The per-peripheral tables are copied
    // as vectors ordered by identifier (one allocation each, not one a
    // peripheral).
    struct Snapshot {
        BLEProximityEngineSettings settings;
        std::shared_ptr<const Callbacks> callbacks;
        std::set<WexBase::UUID> priorityDeviceIDs{};
        bool isScanning = false;
        bool forceAggressiveScan = false;
        std::vector<std::pair<WexBase::UUID, double>> lastAdvertisementTimestamps{};
        std::vector<std::pair<WexBase::UUID, StoredRecord>> records{};
        // The peripheral's record, or null.
        const ProximityPairingAdvertisementInfo* record(const WexBase::UUID& identifier) const;
        std::vector<BLEDeviceAdvertisementStats> advertisementStats{};
        std::map<std::string, SmartChargingCase> smartChargingCaseByBudDeviceID{};
        bool isCaseEngagementEnabled = true;
        std::size_t caseEngagementDetectorCount = 0;
        std::size_t smartChargingCaseEntryCount = 0;
    };

    ModernBLEDeviceScanner(BLEProximityEngineSettings settings, std::shared_ptr<BLECentral> central,
                           std::shared_ptr<BLEDevicePairingObserver> pairingObserver,
                           std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> registry, Options options);

    // The state, for work on queue_.
    State& state();
    std::shared_ptr<const Snapshot> snapshot() const { return published_.load(); }
    void publish();
    // Runs `change` on queue_ and publishes; at once when already there (the
    // work that is running publishes when it ends).
    void mutate(const std::function<void()>& change);

    void runScanTask(WexFoundation::AsyncStream<BLEScanEvent> stream, std::stop_token stop);
    void handleScanEvents(const std::vector<BLEScanEvent>& events);
    void setIsScanning(bool scanning);
    void startPriorityScan(const std::set<WexBase::UUID>& identifiers);
    void stopPriorityScan();
    void scheduleDeviceLostTimer();
    void armDeviceLostTimer(platform::dispatch::Clock::TimePoint deadline, double interval, std::uint64_t generation);
    void cancelDeviceLostTimer();
    void enqueueReport(std::function<void(ModernBLEDeviceScanner&)> report);
    // Sends the reports held for the scan events being handled, in one piece.
    void sendHeldReports();
    // Runs `work` on the callback queue after the reports queued before it.
    void postCallback(std::function<void()> work);
    template <class Member, class Value>
    void setCallback(Member Callbacks::* member, Value callback);
    // Puts the record in the table under the identifier and counts it.
    void storeRecord(StoredRecord record, const WexBase::UUID& identifier, bool accepted);
    // Counts one advertisement of the peripheral and tells the statistics callback.
    void countAdvertisement(const WexBase::UUID& identifier, bool accepted);
    void handlePresenceRefresh(const WexBase::UUID& identifier);
    std::optional<SmartChargingCase> cachedSmartChargingCase(const std::string& deviceID) const;
    // A replay passes the change test.
    void handleSmartChargingCase(const SmartChargingCase& smartCase, bool replay);
    void forgetPeripheral(const WexBase::UUID& identifier, const std::optional<Device>& device);
    void pruneSmartChargingCases(double now);
    bool detailedLoggingEnabled() const;
    static bool isKeptAfterLoss(const ProximityPairingAdvertisementInfo& info);

    const Options options_;
    platform::dispatch::Clock clock_;
    HeadsetStatusAggregator& aggregator_;
    platform::defaults::Defaults& standardDefaults_;
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    const platform::dispatch::Clock::TimePoint clockOrigin_;
    const WexBase::Date dateOrigin_;

    const std::shared_ptr<BLECentral> central_;
    const std::shared_ptr<BLEDevicePairingObserver> pairingObserver_;
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorage> deviceDescriptions_;
    const platform::log::Logger logger_;
    const WexFoundation::DiskLog diagnosticsLogger_;
    const platform::dispatch::DispatchQueue callbackQueue_;
    const platform::dispatch::DispatchQueue queue_;

    State state_;
    std::atomic<std::shared_ptr<const Snapshot>> published_;
    std::atomic<std::uint64_t> handledScanEvents_{0};
};

} // namespace WexCore
