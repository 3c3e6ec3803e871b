/*
 * Tests the central that runs a Bluetooth LE scan and turns what its backend reports into a stream
 * of events. Most tests use CentralFixture: a replay backend plays recorded lines on a manual
 * clock, the central sends events, and a ScanEventReader collects them. Events may arrive from
 * other threads, so tests wait for a count before they look. Settings have to be in place before
 * make(), and time is moved on only after begin() and scan(). Other tests cover scan options,
 * payload parsing, the replay tool and the default central on a private bus.
 */
#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"

#include "DiscoveryTestSupport.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

using namespace WexCore;
using WexCoreTesting::RecordingIdentityManager;
using WexCoreTesting::ScanEventReader;
namespace le = platform::bluetooth::le;
using namespace std::chrono_literals;
using Reason = BLEScanParameters::AggressiveScanReason;

namespace {

std::vector<le::ReplayLine> centralReplay(const std::string& text) {
    std::istringstream input(text);
    return le::parseReplay(input, "test.jsonl");
}

std::vector<le::ReplayLine> centralFixture() {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/le_central_basic.jsonl");
    return le::parseReplay(file, "le_central_basic.jsonl");
}

// Member order matters, since members are initialised in the order of their declaration: folder
// before the switches stored in it, clock before the backend built on it. The central gets raw
// pointers to the switches and the clock, so it is declared after both and destroyed before them.
struct CentralFixture {
    explicit CentralFixture(std::vector<le::ReplayLine> lines = centralFixture(),
                            std::shared_ptr<le::FindMySource> findMy = nullptr)
        : backend(std::make_shared<le::ReplayCentral>(std::move(lines), clock, std::move(findMy))) {}

    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> switches = platform::defaults::Defaults::open("switches", folder.path());
    platform::dispatch::ManualClock clock;
    std::shared_ptr<le::ReplayCentral> backend;
    std::shared_ptr<RecordingIdentityManager> identity = std::make_shared<RecordingIdentityManager>();
    // The products the central knows: by default the built-in map.
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge =
        WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider());
    std::shared_ptr<CoreBluetoothBLECentral> central;

    // Separate from the constructor so that a test can first change the switches or replace the
    // knowledge; a pointer replaced later does not reach a central already made.
    std::shared_ptr<CoreBluetoothBLECentral>& make() {
        central = CoreBluetoothBLECentral::make(
            identity, backend,
            {.standardDefaults = switches.get(), .clock = &clock, .lowPowerMode = false, .knowledge = knowledge});
        return central;
    }
    // Plays the replay up to `seconds` from its start.
    void playUntil(double seconds) {
        // Seconds count from the start, not from the last call: playUntil(1.5) and then
        // playUntil(2) moves the clock by 0.5 s. A target already reached leaves the clock alone,
        // so time never runs back.
        const auto target = start + std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
                                        std::chrono::duration<double>(seconds));
        if (clock.now() < target) clock.advance(target - clock.now());
    }
    platform::dispatch::Clock::TimePoint start = clock.now();
};

} // namespace

// The fixture: poweredOn, one headset, a malformed advertisement, off and on
// again, the headset once more.
TEST(CoreBluetoothBLECentral, ReplayOfStateChangesScanStartsAndAdvertisements) {
    CentralFixture f;
    f.make();
    ScanEventReader reader(f.central->scan());
    EXPECT_EQ(reader.names(1), std::vector<std::string>{"scanStopped"});  // the backend starts as unknown
    EXPECT_EQ(f.identity->calls.waitFor(2).size(), 2u);                    // attach and activate, in any order

    f.backend->begin();
    EXPECT_EQ(reader.names(2).back(), "scanStarted");
    // Stops between the headset's advertisement at 1 s and the power-off at 2 s. The malformed
    // advertisement adds no event to the sequence.
    f.playUntil(1.5);
    const auto events = reader.events.waitFor(3);
    ASSERT_EQ(events.size(), 3u);
    const auto& data = std::get<BLEScanEvent::ProximityPairingData>(events[2].value);
    EXPECT_EQ(data.rawRSSI, -60);
    EXPECT_EQ(data.advertisement.record.pid(), 0x2014);
    EXPECT_EQ(data.peripheral.name, "Buds");
    EXPECT_EQ(data.advertisement.bytes.size(), 29u);

    f.playUntil(2);
    EXPECT_EQ(reader.names(4).back(), "scanStopped");
    f.playUntil(3);
    EXPECT_EQ(reader.names(5).back(), "scanStarted");
    f.playUntil(4);
    EXPECT_EQ(reader.names(6), (std::vector<std::string>{"scanStopped", "scanStarted", "proximityPairing", "scanStopped",
                                                         "scanStarted", "proximityPairing"}));
}

TEST(CoreBluetoothBLECentral, UpdatesRestartOnlyOnRealChangesAndStopsEndTheCentral) {
    CentralFixture f;
    f.make();
    // Powered on before the scan is requested, so the stream opens with scanStarted and no
    // scanStopped comes first.
    f.backend->begin();
    ScanEventReader reader(f.central->scan());
    ASSERT_EQ(reader.names(1), std::vector<std::string>{"scanStarted"});

    // An update that changes nothing must not restart the scan. If it did, the second event would
    // describe its parameters as (normal) and the check for (forced) would fail.
    f.central->update([](BLEScanParameters&) {});
    f.central->update([](BLEScanParameters& parameters) { parameters.insertAggressiveReason(Reason::forced); });
    const auto events = reader.events.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(std::get<BLEScanEvent::ScanStarted>(events[1].value).parameters.description(), "(forced)");
    EXPECT_TRUE(f.backend->isScanning());

    f.central->stopScan();
    EXPECT_EQ(reader.names(3).back(), "scanStopped");
    EXPECT_FALSE(f.central->central());
    EXPECT_FALSE(f.backend->isScanning());
    // A second stop: one more scanStopped, no further identity-manager call.
    f.central->stopScan();
    EXPECT_EQ(reader.names(4).back(), "scanStopped");
    const auto calls = f.identity->calls.waitFor(3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "invalidate"), 1);
    EXPECT_EQ(f.identity->calls.values().size(), 3u);
}

// The central's end waits for its identity-manager tasks, so none of them
// keeps the manager (and what it holds, such as a replay backend) alive
// after the central's owner has let go.
TEST(CoreBluetoothBLECentral, EndWaitsForItsIdentityManagerTasks) {
    CentralFixture f;
    // Holds invalidate() until the test lets go. The promise is declared after the fixture and so
    // destroyed first: if an assertion leaves the test early, its destruction makes the future
    // ready and the held task can finish.
    std::promise<void> release;
    f.identity->whileInvalidating = [released = release.get_future().share()] { released.wait(); };
    f.make();
    f.backend->begin();
    ScanEventReader reader(f.central->scan());
    ASSERT_EQ(reader.names(1), std::vector<std::string>{"scanStarted"});
    f.central->stopScan();
    const auto calls = f.identity->calls.waitFor(3);
    ASSERT_NE(std::find(calls.begin(), calls.end(), "invalidate"), calls.end());  // held in invalidate()
    // The scan queue's job that sent scanStarted holds the central until it
    // returns: the end must come from the reset below, on its thread.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (f.central.use_count() > 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // The reset below destroys the central only if this is the last owner; otherwise the end would
    // happen on another thread and the timed wait would prove nothing.
    ASSERT_EQ(f.central.use_count(), 1);

    const std::weak_ptr<RecordingIdentityManager> manager = f.identity;
    f.identity.reset();
    // Needs a thread of its own, because the reset blocks while invalidate() is held. The
    // fixture's identity pointer is gone by now, so expired() tells whether the central or one of
    // its tasks still holds the manager.
    auto ended = std::async(std::launch::async, [&] {
        f.central.reset();
        return manager.expired();
    });
    // A central that did not wait would end within this pause, its task still holding the manager.
    EXPECT_EQ(ended.wait_for(300ms), std::future_status::timeout) << "the end did not wait for invalidate()";
    // Must come before get(), which would otherwise wait for ever. The check above is an EXPECT,
    // as leaving the test there would destroy ended before release, and the destructor of an async
    // future waits for its thread.
    release.set_value();
    EXPECT_TRUE(ended.get()) << "a task still held the identity manager";
}

TEST(CoreBluetoothBLECentral, TwoStreamsBothSeeEveryLaterEvent) {
    CentralFixture f;
    f.make();
    f.backend->begin();
    ScanEventReader first(f.central->scan());
    ASSERT_EQ(first.names(1), std::vector<std::string>{"scanStarted"});
    // A second scan() makes the central report another scanStarted, which goes to both streams:
    // the first then holds two and the second begins with one.
    ScanEventReader second(f.central->scan());
    EXPECT_EQ(second.names(1), std::vector<std::string>{"scanStarted"});
    EXPECT_EQ(first.names(2), (std::vector<std::string>{"scanStarted", "scanStarted"}));
    f.playUntil(1);
    EXPECT_EQ(first.names(3).back(), "proximityPairing");
    EXPECT_EQ(second.names(2).back(), "proximityPairing");
}

TEST(CoreBluetoothBLECentral, ScanOptionTable) {
    struct Case {
        std::set<Reason> reasons;
        bool lowPower;
        CentralScanOptions expected;
    };
    // The expected values are positional, so a change in the field order of CentralScanOptions
    // shifts them. Against the first row, rssiUpdates turns on the first four and turns off the
    // fifth, forced turns on just the first two, and low power shows only in the sixth.
    const std::vector<Case> cases = {
        {{}, false, {false, false, false, false, true, false}},
        {{}, true, {false, false, false, false, true, true}},
        {{Reason::rssiUpdates}, false, {true, true, true, true, false, false}},
        {{Reason::forced}, true, {true, true, false, false, true, true}},
    };
    for (const auto& c : cases) {
        BLEScanParameters parameters;
        parameters.aggressiveReasons = c.reasons;
        parameters.lowPowerMode = c.lowPower;
        EXPECT_EQ(scanOptions(parameters, true), c.expected) << parameters.description();
    }
    BLEScanParameters priority;
    // Passing IDs also adds the priorityDevice reason. The description shortens a UUID to its
    // first four bytes, so 0xAB followed by zeros reads AB000000.
    priority.mergePriorityDeviceIDs({WexBase::UUID(WexBase::UUID::Bytes{0xAB})});
    EXPECT_EQ(scanOptions(priority, true).peers.size(), 1u);
    EXPECT_TRUE(scanOptions(priority, false).peers.empty());
    EXPECT_EQ(priority.description(), "(priorityDevice, priority: AB000000)");
    priority.lowPowerMode = true;
    priority.allowAnyDovezAdvertisementType = true;
    EXPECT_EQ(priority.description(), "(priorityDevice, low power, priority: AB000000, allow unsupported)");
    // An empty set clears the earlier IDs and takes the priorityDevice reason away with them, so
    // the description falls back to normal.
    priority.mergePriorityDeviceIDs({});
    EXPECT_EQ(priority.description(), "(normal, low power, allow unsupported)");
    EXPECT_EQ(aggressiveScanReasonFromRawValue("devicePaired"), Reason::devicePaired);
    EXPECT_FALSE(aggressiveScanReasonFromRawValue("sometimes"));
}

// 4C 00 07 data that also reads as a known charging case is a case, not a headset.
TEST(CoreBluetoothBLECentral, KnownChargingCaseProductsWinOverProximityPairing) {
    auto knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    WexFoundation::DeviceCharacteristicsMap map;
    // Takes the product ID of the recorded headset, 0x2014, under its decimal key 8212. The
    // advertisement that the other tests receive as proximityPairing must now arrive as a charging
    // case.
    map.chargingCases[std::to_string(0x2014)] = {0x2014, 0x2013, "Case", false};
    knowledge->setMap(map);

    CentralFixture f;
    f.knowledge = knowledge;
    f.make();
    f.backend->begin();
    ScanEventReader reader(f.central->scan());
    ASSERT_EQ(reader.names(1), std::vector<std::string>{"scanStarted"});
    f.playUntil(1);
    const auto events = reader.events.waitFor(2);
    ASSERT_EQ(events.size(), 2u);
    const auto& smartCase = std::get<BLEScanEvent::ChargingCaseFindMy>(events[1].value).chargingCase;
    EXPECT_EQ(smartCase.properties.marketingName, "Case");
    EXPECT_EQ(smartCase.rssi, -60);
}

TEST(CoreBluetoothBLECentral, FindMyPeersSkipPeripheralsWithoutAnAddressAndHonourTheSwitch) {
    auto source = std::make_shared<le::MemoryFindMySource>();
    const auto member = WexBase::UUID(WexBase::UUID::Bytes{0x12, 0x34});
    const std::vector<le::FindMyPeripheral> peripherals = {
        {.identifier = WexBase::UUID(WexBase::UUID::Bytes{1}),
         .address = {platform::bluetooth::BluetoothAddress({1, 2, 3, 4, 5, 6})},
         .partIdentifier = 0,
         .groupMembers = {member}},
        {.identifier = WexBase::UUID(WexBase::UUID::Bytes{2})},  // no address
        {.identifier = WexBase::UUID(WexBase::UUID::Bytes{3}),
         .address = {platform::bluetooth::BluetoothAddress({1, 2, 3, 4, 5, 7})},
         .name = "Case"},
    };
    for (const bool disabled : {false, true}) {
        CentralFixture f(centralReplay("{\"t\": 0, \"state\": \"poweredOn\"}\n"), source);
        f.switches->setValue(WexBase::Value(disabled), "WMDisableFindMyDeviceSupport");
        f.make();
        f.backend->begin();
        ScanEventReader reader(f.central->scan());
        ASSERT_EQ(reader.names(1), std::vector<std::string>{"scanStarted"});
        source->publish({});  // an empty list sends nothing
        source->publish(peripherals);
        // A marker through the same queue as the Find My callbacks.
        f.central->central()->clearDenyList();
        // The marker was queued after both publish calls, so once it arrives nothing of theirs is
        // outstanding. The disabled pass can thus show that no peers event was sent without
        // waiting out a time limit.
        const auto events = reader.events.waitFor(disabled ? 2 : 3);
        if (disabled) {
            EXPECT_EQ(reader.names(2), (std::vector<std::string>{"scanStarted", "denyListReset"}));
            continue;
        }
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[2].caseName(), "denyListReset");
        const auto& peers = std::get<BLEScanEvent::FindMyPeers>(events[1].value).peers;
        ASSERT_EQ(peers.size(), 2u);
        EXPECT_EQ(peers[0].peerIdentifiers, std::vector<std::string>{member.uuidString()});
        EXPECT_EQ(peers[0].partIdentifier, 0);
        EXPECT_EQ(peers[0].address.stringRepresentation(), "01:02:03:04:05:06");
        EXPECT_EQ(peers[1].name, "Case");
    }
}

TEST(DovezManufacturerAdvertisementParser, PayloadLengths) {
    // The payload length counts the bytes present after a four-byte header: 7 - 4 = 3, although
    // the length byte declares 0x19, which is 25. For three bytes in all it is 0, where a plain
    // unsigned subtraction would wrap round.
    const auto lengths = dovezAdvertisementPayloadLengths({0x4C, 0x00, 0x07, 0x19, 1, 2, 3});
    EXPECT_EQ(lengths.total, 7u);
    EXPECT_EQ(lengths.declared, 0x19);
    EXPECT_EQ(lengths.payloadLength(), 3u);
    EXPECT_EQ(dovezAdvertisementPayloadLengths({0x4C, 0x00, 0x07}).payloadLength(), 0u);
    const DovezManufacturerAdvertisementParser parser(std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>());
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parser.parse({0x4C, 0x00, 0x10, 0x01, 0x00})));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parser.parse({0x4C, 0x00, 0x07})));
}

TEST(ReplayEventsTool, PrintsTheScanEventsOfAReplay) {
    const auto child = WexTesting::spawnWithOutput(
        {WEXLO_LE_REPLAY, "--events", std::string(WEXLO_TEST_FIXTURES) + "/le_central_basic.jsonl"});
    // Reading comes before waiting for the exit, because a child blocked on writing to a full pipe
    // would not exit.
    const auto output = WexTesting::readOutput(child.output, 20s);
    close(child.output);
    const auto status = WexTesting::waitForExit(child.pid, 20s);
    ASSERT_TRUE(status) << "wexlo-le-replay did not exit; killed";
    ASSERT_TRUE(output);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    std::vector<std::string> lines;
    std::istringstream text(*output);
    // Cuts off the peripheral's details. A line without that key stays whole, since find() returns
    // npos and substr() then takes everything; this is why the expected proximityPairing lines
    // alone lack a closing brace.
    for (std::string line; std::getline(text, line);) lines.push_back(line.substr(0, line.find(",\"peripheral\"")));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "{\"t\":0.0,\"event\":\"scanStopped\"}",
                         "{\"t\":0.0,\"event\":\"scanStarted\",\"parameters\":\"(normal)\"}",
                         "{\"t\":1.0,\"event\":\"proximityPairing\"",
                         "{\"t\":2.0,\"event\":\"scanStopped\"}",
                         "{\"t\":3.0,\"event\":\"scanStarted\",\"parameters\":\"(normal)\"}",
                         "{\"t\":4.0,\"event\":\"proximityPairing\"",
                         "{\"t\":4.0,\"event\":\"scanStopped\"}",
                     }));
    // Searches the uncut output, since the batteries sit in the part removed from the lines above.
    EXPECT_NE(output->find("\"batteries\":[{\"position\":\"leftBud\",\"level\":1.0,\"charging\":true}]"), std::string::npos);
}

// The system's central sits on BlueZ over the system bus: with no bus it
// cannot be made; on a bus without BlueZ its scan reports no scan running.
TEST(CoreBluetoothBLECentral, DefaultCentralNeedsTheSystemBusAndFollowsBlueZ) {
    WexTesting::TemporaryFolder folder;
    const CoreBluetoothBLECentral::Options options{
        .lowPowerMode = false,
        .knowledge = WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider())};
    {
        WexTesting::ScopedEnvironment environment;
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "none").string());
        EXPECT_THROW(CoreBluetoothBLECentral::makeDefault(options), platform::bluetooth::BluetoothError);
    }
    WexTesting::PrivateSessionBus bus(folder.path(), "", WexTesting::BusKind::system);
    auto central = CoreBluetoothBLECentral::makeDefault(options);
    ScanEventReader reader(central->scan());
    // Each state short of powered on (unknown, then unsupported) reports a
    // stopped scan; the stream may have seen one or both by now.
    const auto names = reader.names(1);
    // Needed beside the next check, as all_of is true for an empty list.
    EXPECT_FALSE(names.empty());
    EXPECT_TRUE(std::all_of(names.begin(), names.end(), [](const std::string& name) { return name == "scanStopped"; }))
        << ::testing::PrintToString(names);
    // The request to scan stays in force even though no scan can run without a powered adapter.
    EXPECT_TRUE(central->wantsScan());
    central->stopScan();
    central.reset();  // before its bus goes: a call into a bus that is gone waits for its time-out
    EXPECT_TRUE(bus.stop());
}
