// The scanner end to end: replay files through the replay backend, the LE
// central, the pairing identities (the replay's paired devices) and the
// scanner, on a virtual clock.

#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"

#include "ScannerTestSupport.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace WexCore;
using WexCoreTesting::ScannerReport;
namespace le = platform::bluetooth::le;
using Reason = BLEScanParameters::AggressiveScanReason;

namespace {

// A ZorPods Pro payload: state 1, product 0x200E, status, batteries
// (byte 4), case (byte 5), then zeros to 25 bytes.
std::string proPayload(const std::string& status = "2b", const std::string& buds = "88",
                       const std::string& caseByte = "05") {
    return "4c000719010e20" + status + buds + caseByte + "00110000000000000000000000000000000000";
}

std::string advertisementLine(double t, const std::string& address, int rssi, const std::string& mfg) {
    return fmt::format(R"({{"t": {}, "address": "{}", "type": "random", "rssi": {}, "mfg": "{}"}})", t, address, rssi,
                       mfg) +
           "\n";
}

std::string pairedLine(const std::string& address, const std::string& modalias = "bluetooth:v004Cp200E") {
    return fmt::format(R"({{"t": 0, "paired": {{"address": "{}", "alias": "Pro", "modalias": "{}"}}}})", address,
                       modalias) +
           "\n";
}

struct ScannerReplay : WexCoreTesting::ScannerTestEnvironment {
    explicit ScannerReplay(const std::string& text,
                           BLEProximityEngineSettings settings = BLEProximityEngineSettings::defaultValue(),
                           bool lowPower = false) {
        std::istringstream input(text);
        replay = std::make_shared<le::ReplayCentral>(le::parseReplay(input, "scanner.jsonl"), clock);
        std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory(replay, &replay->directory());
        identities = PairingIdentitiesManager::make(
            nullptr, {.classicClient = std::make_shared<WexCoreTesting::MemoryClassicDeviceClient>(),
                      .directory = directory,
                      .clock = &clock});
        central = CoreBluetoothBLECentral::make(
            identities, replay,
            {.standardDefaults = switches.get(), .clock = &clock, .lowPowerMode = lowPower, .knowledge = knowledge});
        auto options = scannerOptions();
        options.lowPowerMode = [lowPower] { return lowPower; };
        options.sendTelemetry = [this](const PentoTriggeredSignal& signal) {
            std::map<std::string, std::string> values;
            for (const auto& [key, value] : signal.values()) values[key] = value->value();
            telemetry.push(values);
        };
        scanner = ModernBLEDeviceScanner::make(settings, central, observer, registry, options);
        WexCoreTesting::recordScannerReports(*scanner, reports);
    }
    ~ScannerReplay() {
        scanner->invalidate();
        central->waitForQueuedWork();
        platform::dispatch::mainQueue().sync([] {});
        identities->invalidate();
        const std::weak_ptr<le::ReplayCentral> backend = replay;
        scanner.reset();
        central.reset();
        identities.reset();
        replay.reset();
        EXPECT_TRUE(WexCoreTesting::waitUntilReleased(backend));
    }

    void start() {
        scanner->activate();
        settle();
        replay->begin();
        settle();
    }
    // Everything queued has been handled and reported.
    void settle() {
        for (int round = 0; round < 2; ++round) {
            central->waitForQueuedWork();
            ASSERT_TRUE(scanner->waitForHandledScanEvents(central->sentEventCount(), std::chrono::seconds(10)));
            platform::dispatch::mainQueue().sync([] {});
        }
    }
    // Plays the file line by line up to `seconds` from its start.
    void playUntil(double seconds) {
        const auto target = origin + std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
                                         std::chrono::duration<double>(seconds));
        while (auto next = replay->nextLineTime()) {
            if (*next > target) break;
            if (*next > clock.now()) clock.advance(*next - clock.now());
            settle();
        }
        if (target > clock.now()) clock.advance(target - clock.now());
        settle();
    }
    std::shared_ptr<le::ReplayCentral> replay;
    std::shared_ptr<PairingIdentitiesManager> identities;
    std::shared_ptr<CoreBluetoothBLECentral> central;
    std::shared_ptr<ModernBLEDeviceScanner> scanner;
    // The values of each telemetry signal sent.
    WexTesting::Inbox<std::map<std::string, std::string>> telemetry;
};

} // namespace

// Found once, changed by payload, dropped when nothing moved, changed by RSSI
// (threshold 5 near -60), dropped for a far step below 15, then changed at 15.
TEST(ModernBLEDeviceScannerReplay, FoundThenChangedByPayloadAndByRSSI) {
    const std::string headset = "5A:11:22:33:44:55";
    ScannerReplay f(pairedLine(headset) +                                  //
                    advertisementLine(1, headset, -55, proPayload()) +     // found
                    advertisementLine(2, headset, -55, proPayload()) +     // identical: dropped
                    advertisementLine(3, headset, -55, proPayload("2b", "99")) +  // payload: changed
                    advertisementLine(4, headset, -65, proPayload("2b", "99")) +  // smoothed -55 → -58: dropped
                    advertisementLine(5, headset, -75, proPayload("2b", "99")) +  // -55,-55,-75 → -61 (far), step 6: dropped
                    advertisementLine(6, headset, -40, proPayload("2b", "99")));  // -55,-55,-40 → -50, step 5: changed
    f.start();
    f.playUntil(6);
    const auto reports = f.reports.waitFor(3);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "changed", "changed"}));
    EXPECT_TRUE(reports[0].onMainQueue);
    EXPECT_EQ(reports[0].device.productId, 0x200E);
    EXPECT_EQ(reports[0].device.marketingName, "ZorPods Pro");
    EXPECT_EQ(reports[0].device.name, "Pro");
    EXPECT_TRUE(reports[0].device.isPaired);
    EXPECT_EQ(reports[0].device.address, WexBase::Data({0x5A, 0x11, 0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(reports[1].changes, DeviceChanges::advertisementData);
    EXPECT_EQ(reports[2].changes, DeviceChanges::rssi);
    EXPECT_EQ(reports[2].device.smoothedRSSI, -50);
    EXPECT_TRUE(f.scanner->hasVerifiedIdentity(reports[0].device.id));
}

// The scanner keeps its tables on the identity table's queue, so the look-up
// of a report runs in place, not behind a second queue's sync.
TEST(ModernBLEDeviceScannerReplay, TheScannerWorksOnTheIdentityTablesQueue) {
    ScannerReplay f(pairedLine("5A:11:22:33:44:55"));
    const auto tables = f.central->tableQueue();
    ASSERT_TRUE(tables.has_value());
    bool onTables = false;
    f.scanner->runOnQueue([&] { onTables = tables->isCurrent(); });
    EXPECT_TRUE(onTables);
}

// The far threshold: below -60 a step of 15 is needed.
TEST(ModernBLEDeviceScannerReplay, FarRSSIStepOfFifteenIsAChange) {
    const std::string headset = "5A:11:22:33:44:56";
    ScannerReplay f(pairedLine(headset) + advertisementLine(1, headset, -70, proPayload()) +
                    advertisementLine(2, headset, -80, proPayload()) +    // -75: step 5, dropped
                    advertisementLine(3, headset, -100, proPayload()));   // -70,-100 → -85: step 15, changed
    f.start();
    f.playUntil(3);
    const auto reports = f.reports.waitFor(2);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "changed"}));
    EXPECT_EQ(reports[1].changes, DeviceChanges::rssi);
    EXPECT_EQ(reports[1].device.smoothedRSSI, -85);
}

// Ticks every 60 s from activation: silent for exactly 60 s at a tick is not
// lost, 60.5 s is. (The replay's scan starts just after 0.)
TEST(ModernBLEDeviceScannerReplay, LostAfterSixtySecondsOfSilenceNotAtSixty) {
    const std::string early = "5A:11:22:33:44:57";
    const std::string late = "5A:11:22:33:44:58";
    ScannerReplay f(pairedLine(early) + pairedLine(late) + advertisementLine(59.5, early, -50, proPayload()) +
                    advertisementLine(60, late, -50, proPayload()));
    f.start();
    f.playUntil(119.9);
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found", "found"}));
    f.playUntil(120);  // early: 60.5 s, late: 60 s
    auto reports = f.reports.waitFor(3);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "found", "lost"}));
    EXPECT_TRUE(reports[2].onMainQueue);
    EXPECT_EQ(reports[2].device.id, reports[0].device.id);
    f.playUntil(180);
    reports = f.reports.waitFor(4);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "found", "lost", "lost"}));
    EXPECT_EQ(reports[3].device.id, reports[1].device.id);
    // Lost once; the timestamps are gone, the verified paired records stay.
    f.playUntil(400);
    EXPECT_EQ(f.kinds().size(), 4u);
    EXPECT_TRUE(f.scanner->lastAdvertisementTimestamps().empty());
    EXPECT_EQ(f.scanner->advertisementInfo().size(), 2u);
}

// A paired headset heard again after its loss is reported changed, with the
// device from before the loss as the old value.
TEST(ModernBLEDeviceScannerReplay, HeadsetBackAfterLossIsChangedNotFound) {
    const std::string headset = "5A:11:22:33:44:59";
    ScannerReplay f(pairedLine(headset) + advertisementLine(1, headset, -50, proPayload()) +
                    advertisementLine(130, headset, -50, proPayload()) +       // identical data: dropped
                    advertisementLine(131, headset, -50, proPayload("2b", "77")));
    f.start();
    f.playUntil(131);
    const auto reports = f.reports.waitFor(3);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "lost", "changed"}));
    EXPECT_EQ(*reports[2].old, reports[0].device);
}

// The low-power preset: the time-out and the tick are 120 s, and the scan
// asks for low power.
TEST(ModernBLEDeviceScannerReplay, LowPowerLosesAfterOneHundredTwentySeconds) {
    const std::string headset = "5A:11:22:33:44:60";
    ScannerReplay f(pairedLine(headset) + advertisementLine(1, headset, -50, proPayload()),
                    BLEProximityEngineSettings::lowPower(), true);
    f.start();
    EXPECT_TRUE(f.central->currentScanParameters().lowPowerMode);
    f.playUntil(120);
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found"}));
    f.playUntil(240);
    EXPECT_EQ(f.kinds(), (std::vector<std::string>{"found", "lost"}));
}

// A deny-list reset (here: every Dovez advertisement type wanted) asks for
// aggressive scanning for 15 s.
TEST(ModernBLEDeviceScannerReplay, DenyListResetOpensAFifteenSecondDevicePairedWindow) {
    ScannerReplay f(advertisementLine(100, "5A:11:22:33:44:61", -50, proPayload()));
    f.start();
    f.scanner->setDidReceiveAdvertisement([](const WexBase::UUID&, std::int64_t, const WexBase::Data&) {});
    f.settle();
    EXPECT_TRUE(f.central->currentScanParameters().allowAnyDovezAdvertisementType);
    EXPECT_TRUE(f.central->currentScanParameters().aggressiveReasons.contains(Reason::devicePaired));
    f.playUntil(14.9);
    EXPECT_TRUE(f.central->currentScanParameters().aggressiveReasons.contains(Reason::devicePaired));
    f.playUntil(15);
    EXPECT_FALSE(f.central->currentScanParameters().aggressiveReasons.contains(Reason::devicePaired));
}

// A smart charging case joined to the one tracked headset of its product:
// the headset takes the case's batteries, the registry remembers the pair,
// and the headset's next advertisement keeps them.
TEST(ModernBLEDeviceScannerReplay, SmartChargingCaseJoinsItsHeadsetByProduct) {
    const std::string headset = "5A:11:22:33:44:62";
    const std::string smartCase = "6B:11:22:33:44:62";
    // Case 0x2024: lid open, case 90 %, primary bud 80 %, secondary 75 %.
    const std::string caseData = "4c000719052420075a504b000000000000000000000000000000000000";
    ScannerReplay f(pairedLine(headset) + advertisementLine(1, headset, -50, proPayload("2b", "88", "0f")) +
                    advertisementLine(2, smartCase, -50, caseData) +
                    advertisementLine(3, headset, -50, proPayload("2b", "99", "0f")));
    f.start();
    f.playUntil(3);
    const auto reports = f.reports.waitFor(3);
    ASSERT_EQ(f.kinds(), (std::vector<std::string>{"found", "changed", "changed"}));
    const auto& merged = reports[1].device;
    ASSERT_TRUE(merged.smartChargingCase);
    EXPECT_EQ(merged.smartChargingCase->properties.productID, 0x2024);
    ASSERT_TRUE(merged.battery(WexFoundation::Battery::Position::chargingCase));
    EXPECT_DOUBLE_EQ(merged.battery(WexFoundation::Battery::Position::chargingCase)->level(), 0.9);
    EXPECT_EQ(f.registry->registrations, 1);
    EXPECT_EQ(f.registry->knownChargingCaseIDByDeviceID().count(*WexBase::UUID::fromString(merged.id)), 1u);
    // The cached case rides along with the headset's own advertisement.
    EXPECT_TRUE(reports[2].device.smartChargingCase);
}

// A headset that keeps rotating its address (identity guessed by product):
// reported with its state, with no address, and every table is pruned as
// each old address goes silent.
TEST(ModernBLEDeviceScannerReplay, RotatingAddressesDoNotGrowTheTables) {
    std::string text = pairedLine("00:11:22:33:44:55");
    for (int index = 0; index < 20; ++index) {
        text += advertisementLine(1 + index * 30.0, fmt::format("5A:00:00:00:00:{:02X}", index), -50, proPayload());
    }
    ScannerReplay f(text);
    f.start();
    f.playUntil(19 * 30 + 300);
    const auto reports = f.reports.values();
    ASSERT_EQ(reports.size(), 40u);
    EXPECT_EQ(reports[0].device.address, WexFoundation::WCBluetoothAddress::invalid().dataRepresentation());
    EXPECT_FALSE(f.scanner->hasVerifiedIdentity(reports[0].device.id));
    EXPECT_EQ(std::count_if(reports.begin(), reports.end(), [](const auto& r) { return r.kind == "lost"; }), 20);
    EXPECT_TRUE(f.scanner->lastAdvertisementTimestamps().empty());
    EXPECT_TRUE(f.scanner->advertisementInfo().empty());
    EXPECT_EQ(f.scanner->smartChargingCaseEntryCount(), 0u);
}

// The case-engagement sequence: the right bud charging in the closed case,
// then alone every 5 s; confirmed after 20 s and 5 observations, once, to
// the callback (off the main queue) and, as its telemetry signal, to the
// injected sender.
TEST(ModernBLEDeviceScannerReplay, CaseEngagementSequenceTriggersOnce) {
    const std::string headset = "5A:11:22:33:44:63";
    // Payload of 16 bytes: state 1, product 0x2019, status, 0, 0, case state
    // (lid closed), 0, 0, 0, primary level, secondary level, 0...
    const std::string evidence = "4c00071001192041000000000000" "a8" "32" "00000000";
    const std::string alone = "4c00071001192000000000000000" "39" "00" "00000000";
    std::string text = pairedLine(headset, "bluetooth:v004Cp2019") + advertisementLine(1, headset, -50, evidence);
    for (int index = 1; index <= 6; ++index) text += advertisementLine(1 + index * 5.0, headset, -50, alone);
    ScannerReplay f(text);
    WexTesting::Inbox<ZorPodsCaseEngagementDetector::Trigger> triggers;
    WexTesting::Inbox<bool> triggeredOnMain;
    f.scanner->setCaseEngagementTriggered([&](const ZorPodsCaseEngagementDetector::Trigger& trigger) {
        triggers.push(trigger);
        triggeredOnMain.push(platform::dispatch::mainQueue().isCurrent());
    });
    f.start();
    f.playUntil(26);
    const auto fired = triggers.waitFor(1);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].bud, ZorPodsCaseEngagementDetector::Bud::right);
    EXPECT_EQ(fired[0].productID, 0x2019);
    EXPECT_EQ(fired[0].batteryPercentage, 57);
    EXPECT_EQ(fired[0].observationCount, 5);
    EXPECT_DOUBLE_EQ(fired[0].detectedAt - fired[0].firstObservedAloneAt, 20);
    EXPECT_EQ(triggeredOnMain.waitFor(1), std::vector<bool>{false});
    const auto signals = f.telemetry.waitFor(1);
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0], (std::map<std::string, std::string>{{"batteryRange", "50-59"},
                                                                {"confirmationDuration", "20-29s"},
                                                                {"heuristicVersion", "1"},
                                                                {"observationCount", "5-19"},
                                                                {"productID", "8217"},
                                                                {"side", "R"}}));
    f.playUntil(31);
    EXPECT_EQ(f.telemetry.values().size(), 1u);
    EXPECT_EQ(f.scanner->caseEngagementDetectorCount(), 1u);
    // A scan stop disables case engagement and drops the detectors.
    f.central->stopScan();
    f.settle();
    EXPECT_FALSE(f.scanner->isCaseEngagementEnabled());
    EXPECT_EQ(f.scanner->caseEngagementDetectorCount(), 0u);
}

// wexlo-le-replay --scanner prints one line per report, stamped with the
// virtual time, and runs on until the silent headsets are lost.
TEST(ReplayScannerTool, PrintsTheScannersReportsOfAReplay) {
    const auto lines = WexCoreTesting::replayToolOutput("--scanner", "scanner_basic.jsonl");
    ASSERT_TRUE(lines);
    std::vector<std::string> events;
    std::vector<std::string> devices;
    for (const auto& json : *lines) {
        events.push_back(fmt::format("{} {}", json["t"].get<double>(), json["event"].get<std::string>()));
        devices.push_back(json["device"]["id"].get<std::string>());
        EXPECT_EQ(json["device"]["productId"], 8206);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"1 found", "3 changed", "4 found", "120 lost", "120 lost"}));
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_EQ(devices[0], devices[1]);
    EXPECT_NE(devices[0], devices[2]);
}
