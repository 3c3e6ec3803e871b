// The scanner frame, presence and loss, and ingestion against a scripted
// central: the events are the test's, the clock is virtual.

#include "WexCore/Discovery/AdvertisementChangeFilters.hpp"
#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"
#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"

#include "ScannerTestSupport.hpp"

#include <gtest/gtest.h>

using namespace WexCore;
using WexCoreTesting::ScannerReport;
using WexFoundation::Battery;
using Reason = BLEScanParameters::AggressiveScanReason;

namespace {

WexBase::UUID scriptedPeripheral(std::uint8_t index) { return WexBase::UUID(WexBase::UUID::Bytes{0xA0, index}); }

// A ZorPods Pro proximity-pairing event; `counter` is the first host byte
// (payload byte 13), so each new value is a meaningful change.
BLEScanEvent scriptedAdvertisement(const WexBase::UUID& peripheral, std::uint8_t counter = 0, std::int64_t rssi = -50,
                                   bool refresh = false) {
    WexBase::Data mfg = {0x4C, 0x00, 0x07, 0x19, 0x01, 0x0E, 0x20, 0x2B, 0x88, 0x05, 0x00, 0x11, 0x00};
    mfg.resize(29, 0);
    mfg[4 + 13] = counter;
    return {BLEScanEvent::ProximityPairingData{
        {peripheral, std::nullopt}, *ProximityPairingAdvertisement::decode(std::move(mfg)), rssi, refresh}};
}

DevicePairingInfo scriptedIdentity(bool paired, bool verified = true) {
    return {"Pro", WexFoundation::WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6}), paired, verified};
}

struct ScriptedScanner : WexCoreTesting::ScannerTestEnvironment {
    explicit ScriptedScanner(BLEProximityEngineSettings settings = BLEProximityEngineSettings::defaultValue()) {
        scanner = ModernBLEDeviceScanner::make(settings, central, observer, registry, scannerOptions());
        WexCoreTesting::recordScannerReports(*scanner, reports);
        scanner->setScanStateChanged([this](bool scanning) { scanStates.push(scanning); });
    }
    ~ScriptedScanner() {
        scanner->invalidate();
        platform::dispatch::mainQueue().sync([] {});  // the last scan-state call
    }

    // Sends and waits until the scanner handled it and its reports are out.
    void send(const BLEScanEvent& event) {
        const auto count = central->send(event);
        ASSERT_TRUE(scanner->waitForHandledScanEvents(count, std::chrono::seconds(10)));
        platform::dispatch::mainQueue().sync([] {});
    }
    void advance(double seconds) {
        clock.advance(std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds)));
        platform::dispatch::mainQueue().sync([] {});
    }

    std::shared_ptr<WexCoreTesting::ScriptedCentral> central = std::make_shared<WexCoreTesting::ScriptedCentral>();
    std::shared_ptr<ModernBLEDeviceScanner> scanner;
    WexTesting::Inbox<bool> scanStates;
};

} // namespace

// ---- Filters ---------------------------------------------------------------------

TEST(AdvertisementChangeFilters, RSSIThresholdDependsOnTheNewValueAndComparesMagnitudes) {
    struct Case {
        std::int64_t from, to;
        bool meaningful;
    };
    for (const auto& c : std::vector<Case>{{-70, -80, false}, {-50, -56, true}, {-55, -60, true}, {-46, -61, true},
                                           {-47, -61, false}, {10, -10, false}, {-60, -55, true}}) {
        EXPECT_EQ(isMeaningfulRSSIChange(BLEDeviceRSSIData::make(0, 0, c.from, 0), BLEDeviceRSSIData::make(0, 0, c.to, 0)),
                  c.meaningful)
            << c.from << " -> " << c.to;
    }
}

TEST(AdvertisementChangeFilters, PayloadChangeIgnoresByteNineAndTheUnusedBitOfByteFive) {
    WexFoundation::ppairmfg base{};
    EXPECT_TRUE(isMeaningfulAdvertisementChange(std::nullopt, base));
    EXPECT_FALSE(isMeaningfulAdvertisementChange(base, base));
    for (const auto& [index, value, meaningful] : std::vector<std::tuple<int, std::uint8_t, bool>>{
             {9, 0xFF, false}, {5, 0x80, false}, {5, 0x10, true}, {5, 0x01, true}, {0, 1, true}, {15, 1, true}}) {
        auto changed = base;
        changed.bytes[index] = value;
        EXPECT_EQ(isMeaningfulAdvertisementChange(base, changed), meaningful) << index << " " << int(value);
    }
}

// ---- Smart charging case merge ----------------------------------------------------

TEST(SmartChargingCaseMerge, LidClosedFillsBudsOutOfTheEarAndNeverCopiesZero) {
    WexFoundation::SmartChargingCase smartCase{.id = WexBase::UUID(),
                                               .lidClosed = true,
                                               .battery = Battery(Battery::Position::chargingCase, 0.5, true),
                                               .primaryBudBattery = Battery(Battery::Position::rightBud, 0.7, true),
                                               .secondaryBudBattery = Battery(Battery::Position::leftBud, 0.0, true)};
    WexFoundation::Device device{.id = "A",
                                 .batteries = {Battery(Battery::Position::rightBud, 0.2, false),
                                               Battery(Battery::Position::leftBud, 0.3, false)}};
    mergeSmartChargingCase(device, smartCase, false);
    EXPECT_DOUBLE_EQ(device.battery(Battery::Position::rightBud)->level(), 0.7);  // closed lid wins
    EXPECT_DOUBLE_EQ(device.battery(Battery::Position::leftBud)->level(), 0.3);   // 0 is never copied
    EXPECT_DOUBLE_EQ(device.battery(Battery::Position::chargingCase)->level(), 0.5);
    EXPECT_FALSE(device.chargingCase);  // buds inside: the case state stays the device's own

    // No bud inside: the case state is made from the case, then the device.
    smartCase.primaryBudBattery.reset();
    smartCase.secondaryBudBattery.reset();
    mergeSmartChargingCase(device, smartCase, false);
    ASSERT_TRUE(device.chargingCase);
    EXPECT_EQ(device.chargingCase->version(), 1);
    EXPECT_EQ(device.chargingCase->ledStatus(), WexFoundation::ChargingCase::LEDStatus::on);
    EXPECT_TRUE(device.chargingCase->lidClosed);
    EXPECT_EQ(device.smartChargingCase, smartCase);
}

// ---- Frame -----------------------------------------------------------------------------

TEST(ModernBLEDeviceScanner, ScanStateFollowsStartsAndStopsOnce) {
    ScriptedScanner f;
    f.scanner->activate();
    f.send({BLEScanEvent::ScanStarted{}});
    f.send({BLEScanEvent::ScanStarted{}});
    EXPECT_TRUE(f.scanner->isScanning());
    f.send({BLEScanEvent::ScanStopped{}});
    EXPECT_EQ(f.scanStates.waitFor(2), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.observer->calls.waitFor(2), (std::vector<std::string>{"activate", "invalidate"}));
    EXPECT_FALSE(f.scanner->isCaseEngagementEnabled());
}

// invalidate() stops scanning, says so, ends the pairing observation and
// handles no later event.
TEST(ModernBLEDeviceScanner, InvalidateStopsScanningAndThePairingObservation) {
    ScriptedScanner f;
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(true);
    f.scanner->activate();
    f.send({BLEScanEvent::ScanStarted{}});
    f.scanner->invalidate();
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_FALSE(f.scanner->isScanning());
    EXPECT_EQ(f.scanStates.waitFor(2), (std::vector<bool>{true, false}));
    EXPECT_EQ(f.observer->calls.waitFor(2).back(), "invalidate");
    EXPECT_EQ(f.central->calls.values().back(), "stopScan");
    const auto handled = f.scanner->handledScanEventCount();
    f.central->send(scriptedAdvertisement(scriptedPeripheral(1)));
    EXPECT_FALSE(f.scanner->waitForHandledScanEvents(handled + 1, std::chrono::milliseconds(200)));
    EXPECT_TRUE(f.reports.values().empty());
}

// A second activate() ends the first scan task: every event is handled once.
TEST(ModernBLEDeviceScanner, SecondActivateHandlesEachEventOnce) {
    ScriptedScanner f;
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(true);
    f.scanner->activate();
    f.scanner->activate();
    f.send(scriptedAdvertisement(scriptedPeripheral(1)));
    f.send(scriptedAdvertisement(scriptedPeripheral(1), 1));
    EXPECT_EQ(f.scanner->handledScanEventCount(), 2u);
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found", "changed"}));
}

TEST(ModernBLEDeviceScanner, ForceAggressiveScanSetWhileIdleAppliesAtTheNextStart) {
    ScriptedScanner f;
    f.scanner->activate();
    f.scanner->setForceAggressiveScan(true);
    EXPECT_FALSE(f.central->parameters().aggressiveReasons.contains(Reason::forced));
    f.send({BLEScanEvent::ScanStarted{}});
    EXPECT_TRUE(f.central->parameters().aggressiveReasons.contains(Reason::forced));
    f.scanner->setForceAggressiveScan(false);
    EXPECT_FALSE(f.central->parameters().aggressiveReasons.contains(Reason::forced));
}

// The central filters for the current priority set only; a cached or known
// case joins its headset; with prioritization off nothing changes.
TEST(ModernBLEDeviceScanner, PriorityDeviceReplacesTheCentralsIdentifiers) {
    ScriptedScanner f;
    const auto a = scriptedPeripheral(1);
    const auto b = scriptedPeripheral(2);
    const auto caseOfB = scriptedPeripheral(3);
    f.registry->registerChargingCase(caseOfB, b);
    f.scanner->setPrimaryPriorityDevice(a);
    f.scanner->setPrimaryPriorityDeviceID(b.uuidString());
    EXPECT_EQ(f.scanner->priorityDeviceIDs(), (std::set<WexBase::UUID>{b, caseOfB}));
    EXPECT_EQ(f.central->parameters().priorityDeviceIDs, (std::set<WexBase::UUID>{b, caseOfB}));
    EXPECT_TRUE(f.central->parameters().aggressiveReasons.contains(Reason::priorityDevice));
    f.scanner->setPrimaryPriorityDeviceID("not a uuid");
    EXPECT_TRUE(f.scanner->priorityDeviceIDs().empty());
    EXPECT_TRUE(f.central->parameters().priorityDeviceIDs.empty());
    EXPECT_FALSE(f.central->parameters().aggressiveReasons.contains(Reason::priorityDevice));

    auto settings = BLEProximityEngineSettings::defaultValue();
    settings.enableDevicePrioritization = false;
    f.scanner->setSettings(settings);
    f.scanner->setPrimaryPriorityDevice(a);
    EXPECT_TRUE(f.scanner->priorityDeviceIDs().empty());
}

TEST(ModernBLEDeviceScanner, RSSISubscribersHearEachAdvertisementOnTheMainQueue) {
    ScriptedScanner f;
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(true);
    WexTesting::Inbox<std::pair<std::string, bool>> heard;
    auto token = f.scanner->subscribeToRSSIChanges(scriptedPeripheral(1).uuidString(), [&](const std::string& id, const BLEDeviceRSSIData&) {
        heard.push({id, platform::dispatch::mainQueue().isCurrent()});
    });
    auto inert = f.scanner->subscribeToRSSIChanges("nope", [&](const std::string&, const BLEDeviceRSSIData&) {
        heard.push({"inert", false});
    });
    f.scanner->activate();
    f.send(scriptedAdvertisement(scriptedPeripheral(1)));
    f.send(scriptedAdvertisement(scriptedPeripheral(1)));  // dropped, still heard
    const auto values = heard.waitFor(2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], std::make_pair(scriptedPeripheral(1).uuidString(), true));
    token.cancel();
    inert.cancel();
    f.send(scriptedAdvertisement(scriptedPeripheral(1), 1));
    EXPECT_EQ(heard.values().size(), 2u);
}

// ---- Presence and loss --------------------------------------------------------------------

// A new pairing while an unpaired headset is tracked: it was never reported,
// so it is not reported lost either.
TEST(ModernBLEDeviceScanner, NewPairingSendsNoLossForDevicesNeverReported) {
    ScriptedScanner f;
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(false);
    f.scanner->activate();
    f.send({BLEScanEvent::ScanStarted{}});
    f.send(scriptedAdvertisement(scriptedPeripheral(1)));
    ASSERT_TRUE(f.scanner->advertisementInfo().at(scriptedPeripheral(1)).device);
    f.observer->devicePaired();
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_TRUE(f.reports.values().empty());
    // Silent: no loss report either; the record goes, the identity is forgotten.
    f.advance(121);
    EXPECT_TRUE(f.reports.values().empty());
    EXPECT_TRUE(f.scanner->advertisementInfo().empty());
    const auto calls = f.central->calls.waitUntil(
        [](const auto& values) { return std::find(values.begin(), values.end(), "invalidateOne") != values.end(); });
    EXPECT_NE(std::find(calls.begin(), calls.end(), "invalidateOne"), calls.end());
}

// A loss check that falls due while the ingestion waits for the identity
// waits for the ingestion, then discards the record it stored: the record is
// not brought back, and nothing is reported for it.
TEST(ModernBLEDeviceScanner, LossCheckDuringIdentityLookupDiscardsTheRecordAfterIt) {
    ScriptedScanner f;
    const auto peripheral = scriptedPeripheral(1);
    f.central->identities[peripheral] = scriptedIdentity(false);
    f.scanner->activate();
    f.send(scriptedAdvertisement(peripheral));
    const auto timers = f.clock.pendingTimerCount();
    f.central->holdIdentity = true;
    const auto count = f.central->send(scriptedAdvertisement(peripheral, 1));
    ASSERT_TRUE(f.central->waitForHeldIdentity());
    std::thread expiring([&] { f.clock.advance(std::chrono::seconds(121)); });
    // The loss timer has fired and its check waits for the scanner's queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (f.clock.pendingTimerCount() >= timers && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool fired = f.clock.pendingTimerCount() < timers;
    EXPECT_TRUE(f.scanner->advertisementInfo().contains(peripheral));
    f.central->releaseIdentity();
    expiring.join();
    ASSERT_TRUE(fired);
    ASSERT_TRUE(f.scanner->waitForHandledScanEvents(count, std::chrono::seconds(10)));
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_TRUE(f.scanner->advertisementInfo().empty());
    EXPECT_TRUE(f.scanner->lastAdvertisementTimestamps().empty());
    EXPECT_TRUE(f.reports.values().empty());
}

// The backend's presence refreshes keep a tracked headset present without
// counting as advertisements, and track nothing new.
TEST(ModernBLEDeviceScanner, PresenceRefreshesKeepATrackedHeadsetPresent) {
    auto settings = BLEProximityEngineSettings::defaultValue();
    settings.enableAdvertisementStatsCollection = true;
    ScriptedScanner f(settings);
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(true);
    f.scanner->activate();
    f.send(scriptedAdvertisement(scriptedPeripheral(1)));
    f.advance(100);
    f.send(scriptedAdvertisement(scriptedPeripheral(1), 0, -50, true));
    f.send(scriptedAdvertisement(scriptedPeripheral(2), 0, -50, true));
    f.advance(20);  // tick at 120: refreshed 20 s ago
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found"}));
    EXPECT_EQ(f.scanner->lastAdvertisementTimestamps().size(), 1u);
    ASSERT_EQ(f.scanner->perDeviceAdvertisementStats().size(), 1u);
    EXPECT_EQ(f.scanner->perDeviceAdvertisementStats()[0].received, 1);
    f.advance(60);  // tick at 180: 80 s
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found", "lost"}));
}

// An unpaired peripheral is counted as dropped and never reported; its
// record holds a device. Found versus changed follows the record.
TEST(ModernBLEDeviceScanner, UnpairedPeripheralIsDroppedButRemembered) {
    auto settings = BLEProximityEngineSettings::defaultValue();
    settings.enableAdvertisementStatsCollection = true;
    ScriptedScanner f(settings);
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(false);
    WexTesting::Inbox<std::size_t> statsCalls;
    f.scanner->setPerDeviceAdvertisementStatsChanged(
        [&](const std::vector<BLEDeviceAdvertisementStats>& stats) { statsCalls.push(stats.size()); });
    f.scanner->activate();
    f.send(scriptedAdvertisement(scriptedPeripheral(1)));
    f.send(scriptedAdvertisement(scriptedPeripheral(1), 1));
    EXPECT_TRUE(f.reports.values().empty());
    EXPECT_EQ(f.scanner->perDeviceAdvertisementStats()[0].dropped, 2);
    EXPECT_EQ(statsCalls.values().size(), 2u);
    // Paired now: the record held the unpaired device, so it is a change.
    f.central->identities[scriptedPeripheral(1)] = scriptedIdentity(true);
    f.send(scriptedAdvertisement(scriptedPeripheral(1), 2));
    const auto reports = f.reports.waitFor(1);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"changed"}));
    EXPECT_FALSE(reports[0].old->isPaired);
    EXPECT_EQ(f.scanner->latestMFGData(scriptedPeripheral(1).uuidString())->size(), 29u);

    // The counters are listed in the order of the identifiers' text.
    for (int index = 0; index < 5; ++index) f.send(scriptedAdvertisement(WexBase::UUID()));
    const auto stats = f.scanner->perDeviceAdvertisementStats();
    ASSERT_EQ(stats.size(), 6u);
    EXPECT_TRUE(std::is_sorted(stats.begin(), stats.end(),
                               [](const auto& a, const auto& b) { return a.id.uuidString() < b.id.uuidString(); }));
}

// ---- Ingestion steps, called on the scanner's queue ---------------------------------------

namespace {

// The scripted advertisement with one byte of its manufacturer data set (an
// index of 0 sets none).
BLEScanEvent::ProximityPairingData editedAdvertisement(const WexBase::UUID& peripheral, std::size_t index,
                                                       std::uint8_t value, std::int64_t rssi) {
    auto data = std::get<BLEScanEvent::ProximityPairingData>(scriptedAdvertisement(peripheral, 0, rssi).value);
    auto bytes = data.advertisement.bytes;
    if (index != 0) bytes[index] = value;
    data.advertisement = *ProximityPairingAdvertisement::decode(std::move(bytes));
    return data;
}

} // namespace

// A second advertisement of a reported headset (the first: counter 0, -50 dBm).
TEST(ModernBLEDeviceScanner, FilterStepPassesMeaningfulChangesAndPriorityPeripheralsOnly) {
    struct Case {
        const char* name;
        std::size_t index;  // of the byte changed, 0 for none
        std::uint8_t value;
        std::int64_t rssi;
        bool priority;
        bool passes, advertisementChange, rssiChange;
    };
    const std::vector<Case> cases{
        {"same payload and RSSI", 0, 0, -50, false, false, false, false},
        {"smoothed RSSI moves 5 dB", 0, 0, -60, false, true, false, true},
        {"smoothed RSSI moves 2 dB", 0, 0, -54, false, false, false, false},
        {"only the ignored payload byte nine", 4 + 9, 0xFF, -50, false, false, false, false},
        {"new host byte", 4 + 13, 1, -50, false, true, true, false},
        {"priority peripheral, same payload", 0, 0, -50, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScanner f;
        const auto peripheral = scriptedPeripheral(1);
        f.central->identities[peripheral] = scriptedIdentity(true);
        f.scanner->activate();
        f.send(scriptedAdvertisement(peripheral));
        ASSERT_EQ(f.reports.waitFor(1).size(), 1u);
        if (c.priority) f.scanner->setPrimaryPriorityDevice(peripheral);

        const auto data = editedAdvertisement(peripheral, c.index, c.value, c.rssi);
        ModernBLEDeviceScanner::Ingestion ingestion{.data = data, .uptime = 1};
        bool passes = !c.passes;
        f.scanner->runOnQueue([&] { passes = f.scanner->filterAdvertisement(ingestion); });
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(ingestion.rssiChange, c.rssiChange);
        if (c.passes) {
            EXPECT_EQ(ingestion.advertisementChange, c.advertisementChange);
            EXPECT_EQ(ingestion.record.mfgData, data.advertisement.bytes);
        }
        // The step works on a copy: the stored record keeps the first payload.
        EXPECT_EQ(f.scanner->advertisementInfo().at(peripheral).mfgData,
                  std::get<BLEScanEvent::ProximityPairingData>(scriptedAdvertisement(peripheral).value).advertisement.bytes);
    }
}

// After the filter, identification needs an identity and a known product;
// the device built names the address only of an identity the stack verified.
TEST(ModernBLEDeviceScanner, IdentifyAndBuildStepsNeedAKnownProductAndHideGuessedAddresses) {
    const WexBase::Data address{1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        std::optional<DevicePairingInfo> identity;
        std::uint8_t productHighByte;  // payload byte 2: 0x20 is the known ZorPods Pro
        bool identified;
        WexBase::Data address;
        std::string deviceName;
    };
    const std::vector<Case> cases{
        {"no identity", std::nullopt, 0x20, false, {}, ""},
        {"unknown product", scriptedIdentity(true), 0x30, false, {}, ""},
        {"verified identity", scriptedIdentity(true), 0x20, true, address, "Pro"},
        {"guessed identity without a name",
         DevicePairingInfo{std::nullopt, WexFoundation::WCBluetoothAddress(address), true, false}, 0x20, true,
         WexFoundation::WCBluetoothAddress::invalid().dataRepresentation(), "ZorPods Pro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedScanner f;
        const auto peripheral = scriptedPeripheral(2);
        if (c.identity) f.central->identities[peripheral] = *c.identity;
        const auto data = editedAdvertisement(peripheral, 4 + 2, c.productHighByte, -50);
        ModernBLEDeviceScanner::Ingestion ingestion{.data = data, .uptime = 1};
        bool identified = !c.identified;
        f.scanner->runOnQueue([&] {
            // A first advertisement always passes the filter, which names the peripheral.
            ASSERT_TRUE(f.scanner->filterAdvertisement(ingestion));
            identified = f.scanner->identifyHeadset(ingestion);
            if (identified) f.scanner->buildDevice(ingestion);
        });
        ASSERT_EQ(identified, c.identified);
        if (!identified) continue;
        EXPECT_EQ(ingestion.record.pairingInfo, c.identity);
        ASSERT_TRUE(ingestion.device);
        EXPECT_EQ(ingestion.device->address, c.address);
        EXPECT_EQ(ingestion.device->name.value_or(""), c.deviceName);
        EXPECT_EQ(ingestion.device->productId, 0x200E);
        EXPECT_EQ(ingestion.device->id, peripheral.uuidString());
        EXPECT_TRUE(ingestion.device->isPaired);
    }
}

// Dropped after the filter (only the ignored byte nine changed): the stored
// record takes the new payload but keeps its device and identity, so the
// next change is reported against that device.
TEST(ModernBLEDeviceScanner, AdvertisementDroppedAfterTheFilterKeepsTheRecordsDeviceAndIdentity) {
    ScriptedScanner f;
    const auto peripheral = scriptedPeripheral(3);
    f.central->identities[peripheral] = scriptedIdentity(true);
    f.scanner->activate();
    f.send(scriptedAdvertisement(peripheral));
    const auto found = f.reports.waitFor(1);
    ASSERT_EQ(found.size(), 1u);
    const auto before = f.scanner->advertisementInfo().at(peripheral);
    ASSERT_TRUE(before.device);

    const auto ignored = editedAdvertisement(peripheral, 4 + 9, 0xFF, -50);
    f.send(BLEScanEvent{ignored});
    const auto after = f.scanner->advertisementInfo().at(peripheral);
    EXPECT_EQ(after.mfgData, ignored.advertisement.bytes);
    EXPECT_EQ(after.pairingInfo, before.pairingInfo);
    EXPECT_EQ(after.device, before.device);

    f.send(scriptedAdvertisement(peripheral, 1));
    const auto reports = f.reports.waitFor(2);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "changed"}));
    EXPECT_EQ(reports[1].old, found[0].device);
}

// ---- Ordered delivery -----------------------------------------------------------------------

// A burst of 50 headsets × 10 advertisements: every report on the main
// queue, found first, each headset's changes in the order they were heard.
TEST(ModernBLEDeviceScanner, CallbacksArriveInOrderOnTheMainQueueUnderABurst) {
    ScriptedScanner f;
    for (std::uint8_t index = 0; index < 50; ++index) f.central->identities[scriptedPeripheral(index)] = scriptedIdentity(true);
    f.scanner->activate();
    std::uint64_t sent = 0;
    for (std::uint8_t round = 0; round < 10; ++round) {
        for (std::uint8_t index = 0; index < 50; ++index) sent = f.central->send(scriptedAdvertisement(scriptedPeripheral(index), round));
    }
    ASSERT_TRUE(f.scanner->waitForHandledScanEvents(sent, std::chrono::seconds(30)));
    const auto reports = f.reports.waitFor(500, std::chrono::seconds(30));
    ASSERT_EQ(reports.size(), 500u);
    std::map<std::string, std::uint8_t> lastRound;
    for (std::size_t position = 0; position < reports.size(); ++position) {
        const auto& report = reports[position];
        EXPECT_TRUE(report.onMainQueue);
        const std::uint8_t round = (*report.device.lastHostAddressLSB)[0];
        if (position < 50) {
            EXPECT_EQ(report.kind, "found");
            EXPECT_EQ(report.device.id, scriptedPeripheral(static_cast<std::uint8_t>(position)).uuidString());
        } else {
            EXPECT_EQ(report.kind, "changed");
            EXPECT_EQ(round, lastRound[report.device.id] + 1);
        }
        lastRound[report.device.id] = round;
    }
}

// Events handled in one piece send their reports in one piece: a scan-state
// change after an advertisement in the same batch still comes after its report.
TEST(ModernBLEDeviceScanner, ABatchsReportsComeBeforeTheScanStateChangeThatFollowsThem) {
    ScriptedScanner f;
    WexTesting::Inbox<std::string> heard;
    f.scanner->setDeviceFound([&](const WexFoundation::Device& device) { heard.push("found " + device.id); });
    f.scanner->setScanStateChanged([&](bool scanning) { heard.push(scanning ? "scanning" : "stopped"); });
    const auto first = scriptedPeripheral(1);
    const auto second = scriptedPeripheral(2);
    f.central->identities[first] = scriptedIdentity(true);
    f.central->identities[second] = scriptedIdentity(true);
    f.scanner->activate();
    f.send({BLEScanEvent::ScanStarted{}});

    // The first advertisement holds the scanner while the next two wait, so
    // those two are handled as one batch.
    f.central->holdIdentity = true;
    f.central->send(scriptedAdvertisement(first));
    ASSERT_TRUE(f.central->waitForHeldIdentity());
    f.central->send(scriptedAdvertisement(second));
    const auto sent = f.central->send({BLEScanEvent::ScanStopped{}});
    f.central->releaseIdentity();
    ASSERT_TRUE(f.central->waitForHeldIdentity());
    f.central->releaseIdentity();
    ASSERT_TRUE(f.scanner->waitForHandledScanEvents(sent, std::chrono::seconds(10)));
    EXPECT_EQ(heard.waitFor(4), (std::vector<std::string>{"scanning", "found " + first.uuidString(),
                                                          "found " + second.uuidString(), "stopped"}));
}

// ---- Smart charging cases on Linux ------------------------------------------------------------

// Two tracked headsets of the case's product: no guess until the registry
// links the case to one of them; a silent case leaves the case tables.
TEST(ModernBLEDeviceScanner, SmartCaseJoinsTheRegistrysHeadsetWhenTheProductIsAmbiguous) {
    ScriptedScanner f;
    const auto first = scriptedPeripheral(1);
    const auto second = scriptedPeripheral(2);
    f.central->identities[first] = scriptedIdentity(true);
    f.central->identities[second] = scriptedIdentity(true);
    f.scanner->activate();
    f.send(scriptedAdvertisement(first));
    f.send(scriptedAdvertisement(second));
    WexFoundation::SmartChargingCase smartCase{.id = scriptedPeripheral(9),
                                               .battery = Battery(Battery::Position::chargingCase, 0.4, false),
                                               .properties = {0x2024, 0x200E, "ZorPods Pro Case", false}};
    f.send({BLEScanEvent::ChargingCaseFindMy{smartCase}});
    EXPECT_EQ(f.registry->registrations, 0);
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found", "found"}));

    f.registry->registerChargingCase(smartCase.id, second);
    smartCase.battery = Battery(Battery::Position::chargingCase, 0.3, false);
    f.send({BLEScanEvent::ChargingCaseFindMy{smartCase}});
    const auto reports = f.reports.waitFor(3);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "found", "changed"}));
    EXPECT_EQ(reports[2].device.id, second.uuidString());
    EXPECT_TRUE(reports[2].onMainQueue);
    EXPECT_DOUBLE_EQ(reports[2].device.battery(Battery::Position::chargingCase)->level(), 0.3);

    // Applied to the same headset coming from another source.
    WexFoundation::Device classic{.id = second.uuidString()};
    f.scanner->applyCachedSmartChargingCase(classic);
    EXPECT_EQ(classic.smartChargingCase, smartCase);

    f.advance(121);  // the case is silent: only the headset's cached case stays
    EXPECT_EQ(f.scanner->smartChargingCaseEntryCount(), 1u);
}

// A Find My peer of part 0 that lists the case lets the registry's headset
// stand in for one not heard: made from its description, with the case's
// bud readings forced in, and reported on the main queue.
TEST(ModernBLEDeviceScanner, FindMyPeerLetsTheRegistryMakeTheHeadsetOfACase) {
    ScriptedScanner f;
    const auto headset = scriptedPeripheral(5);
    const auto caseID = scriptedPeripheral(6);
    f.registry->add({.id = headset.uuidString(),
                     .kind = WexFoundation::DeviceKind::headset,
                     .name = "Pro",
                     .model = "Device1,8206",
                     .createdAt = WexBase::Date::now(),
                     .pid = 0x200E,
                     .address = WexBase::Data{1, 2, 3, 4, 5, 6}});
    f.registry->registerChargingCase(caseID, headset);
    f.scanner->activate();
    f.send({BLEScanEvent::FindMyPeers{{FindMyPeer{.partIdentifier = 0, .peerIdentifiers = {caseID.uuidString()}}}}});
    const WexFoundation::SmartChargingCase smartCase{.id = caseID,
                                                     .lidClosed = true,
                                                     .primaryBudBattery = Battery(Battery::Position::rightBud, 0.6, false),
                                                     .properties = {0x2024, 0x200E, "ZorPods Pro Case", false}};
    f.send({BLEScanEvent::ChargingCaseFindMy{smartCase}});
    const auto reports = f.reports.waitFor(1);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"changed"}));
    EXPECT_TRUE(reports[0].onMainQueue);
    EXPECT_EQ(reports[0].device.id, headset.uuidString());
    EXPECT_FALSE(reports[0].old->smartChargingCase);
    EXPECT_DOUBLE_EQ(reports[0].device.battery(Battery::Position::rightBud)->level(), 0.6);
    EXPECT_EQ(reports[0].device.address, WexBase::Data({1, 2, 3, 4, 5, 6}));
}
