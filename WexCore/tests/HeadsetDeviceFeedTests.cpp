/*
 * Feeds reports of an LE scanner and a classic scanner into one headset feed and compares the
 * events it sends and the entries it stores. Most tests call the feed's handlers directly through
 * a fixture that enters the main queue for them; others start the scanners or play a recorded file
 * through the LE stack. Events become short texts such as "found L1 BLE Scan". Reading them
 * empties the fixture's stream, so a later check sees only what was sent since the last one.
 */
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/tests/DiscoveryTestSupport.hpp"
#include "WexCore/tests/FeedTestSupport.hpp"
#include "WexCore/tests/ScannerTestSupport.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using WexCore::HeadsetDeviceFeed;
using WexCore::HeadsetScanSource;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using Data = WexBase::Data;
namespace le = platform::bluetooth::le;

namespace {

const Data feedAddressA{0x10, 0x20, 0x30, 0x40, 0x50, 0x01};
const Data feedAddressB{0x10, 0x20, 0x30, 0x40, 0x50, 0x02};
// Stands for an address that is not known. Two headsets that both carry it must not be taken for
// one on that account.
const Data feedInvalidAddress(6, 0xFF);

// Headsets made here share name and product, so an LE and a classic one can be matched by those
// alone even when ids and addresses differ. Tests that must rule this out change the name with
// `named`. The product 0x200E is 8206 in decimal, the number seen in the model text and in the
// replay tool's output.
Device feedHeadset(std::string id, Data address, bool ble) {
    return Device{.source = WexFoundation::DeviceSource::local(), .kind = DeviceKind::headset, .id = std::move(id),
                  .productId = 0x200E, .brand = "Dovez", .marketingName = "ZorPods Pro", .name = "Kim's ZorPods",
                  .model = "Device1,8206", .isPaired = true, .address = std::move(address), .isBLEDevice = ble};
}
Device bleHeadset(std::string id, Data address = feedAddressA) { return feedHeadset(std::move(id), std::move(address), true); }
Device named(Device device, std::string name) {
    device.name = std::move(name);
    return device;
}
Device classicHeadsetDevice(std::string id, Data address = feedAddressA) { return feedHeadset(std::move(id), std::move(address), false); }

// A changed event reads "changed X->X 3 BLE Scan": previous id, current id, raw change value,
// source. A lost event gives the id alone.
std::string describe(const HeadsetDeviceFeed::DeviceEvent& event) {
    using E = HeadsetDeviceFeed::DeviceEvent;
    if (const auto* found = std::get_if<E::Found>(&event.value))
        return fmt::format("found {} {}", found->device.id, WexCore::description(found->source.value()));
    if (const auto* changed = std::get_if<E::Changed>(&event.value))
        return fmt::format("changed {}->{} {} {}", changed->previous.id, changed->current.id, changed->changes.value().rawValue,
                           WexCore::description(changed->changes.value().headsetScanSource.value()));
    // std::get throws if the event is none of the three kinds, so a new kind cannot pass here as
    // lost.
    return "lost " + std::get<E::Lost>(event.value).device.id;
}

// A feed over an LE stack on a replay backend and a virtual clock, a
// scripted classic client, a fake device registry and a scripted dark-wake
// source. Reports are handed to the feed on the main queue.
struct FeedFixture {
    explicit FeedFixture(const std::string& replayText = "") {
        std::istringstream input(replayText);
        replay = std::make_shared<le::ReplayCentral>(le::parseReplay(input, "feed.jsonl"), clock);
        auto options = HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, knowledge);
        // These assignments replace what the replay options came with, and have to be done before
        // `make`, which takes the options by move.
        options.classicClient = classicClient;
        options.pairingClient = std::make_shared<WexCoreTesting::MemoryClassicDeviceClient>();
        options.conversion = {.knowledge = knowledge, .headsetKindInference = true};
        options.standardDefaults = switches.get();
        // Keeps the feed's handler so that a test can call `darkWake(n)` in place of the system.
        // Both lambdas write to the fixture, so the feed and its token must end before the fixture
        // does.
        options.observeDarkWakeState = [this](HeadsetDeviceFeed::DarkWakeHandler handler) {
            darkWake = std::move(handler);
            return WexBase::Cancellable([this] { darkWake = nullptr; });
        };
        feed = HeadsetDeviceFeed::make(WexCore::BLEProximityEngineSettings::defaultValue(), registry, std::move(options));
        // Opened before any report is made. A stream gets only what is sent after it was opened,
        // so a later start would lose events.
        stream.emplace(feed->events());
    }
    // Also a leak check for each test that uses the fixture. The feed goes first, on the main
    // queue, then the fixture's own reference to the backend; the weak pointer then shows whether
    // anything still holds it. A test may have reset the feed already, in which case the first
    // step does nothing.
    ~FeedFixture() {
        const std::weak_ptr<le::ReplayCentral> backend = replay;
        onMain([&] { feed.reset(); });
        replay.reset();
        EXPECT_TRUE(WexCoreTesting::waitUntilReleased(backend));
    }

    void onMain(const std::function<void()>& work) { platform::dispatch::mainQueue().sync(work); }
    void found(const Device& device, HeadsetScanSource source) { onMain([&] { feed->handleFound(device, source); }); }
    void changed(const std::optional<Device>& previous, const Device& device, std::int64_t changes, HeadsetScanSource source) {
        onMain([&] { feed->handleChanged(previous, device, changes, source); });
    }
    void lost(const Device& device, HeadsetScanSource source) { onMain([&] { feed->handleLost(device, source); }); }
    // The events sent so far, described.
    std::vector<std::string> events() {
        // The empty block waits behind work already on the main queue, so events sent by that work
        // are in the stream before it is read.
        platform::dispatch::mainQueue().sync([] {});
        std::vector<std::string> result;
        while (auto event = stream->tryNext()) result.push_back(describe(*event));
        return result;
    }
    std::vector<std::string> stored() {
        std::vector<std::string> result;
        // The entries are read on the main queue, where the handlers change them. The call waits,
        // so filling the local `result` by reference is fine.
        onMain([&] {
            for (const auto& entry : feed->registry().orderedEntries())
                result.push_back(entry.device.id + ":" + std::string(WexCore::description(entry.source)));
        });
        return result;
    }

    // The LE road's products: the built-in map, as a runtime installs it.
    WexBase::SharedInstance<WexFoundation::DeviceKnowledgeManager>::ScopedOverride installedKnowledge =
        WexFoundation::DeviceKnowledgeManager::sharedInstance().install(
            WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider()));
    WexTesting::TemporaryFolder folder;
    // Opened from the folder's path, so `folder` has to be declared before it; members are
    // initialised in declaration order.
    std::shared_ptr<platform::defaults::Defaults> switches = platform::defaults::Defaults::open("switches", folder.path());
    std::shared_ptr<WexFoundation::InMemoryDeviceKnowledgeManager> knowledge = WexCoreTesting::scannerKnowledge();
    platform::dispatch::ManualClock clock;
    // Built over `clock`, which for the same reason must stay declared above it.
    WexCore::HeadsetStatusAggregator aggregator{clock};
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    std::shared_ptr<WexCoreTesting::ScriptedClassicClient> classicClient =
        std::make_shared<WexCoreTesting::ScriptedClassicClient>();
    HeadsetDeviceFeed::DarkWakeHandler darkWake;
    std::shared_ptr<le::ReplayCentral> replay;
    std::shared_ptr<HeadsetDeviceFeed> feed;
    std::optional<WexFoundation::AsyncStream<HeadsetDeviceFeed::DeviceEvent>> stream;
};

const auto ble = HeadsetScanSource::bleScan;
const auto cls = HeadsetScanSource::classicScan;

} // namespace

// How reports of the two scanners merge: which wins, what is published.
TEST(HeadsetDeviceFeed, MergesTheReportsOfBothScanners) {
    // `events` and `stored` are compared as whole lists, so an extra event or entry fails a case
    // just as a missing one does.
    struct Case {
        std::string label;
        std::function<void(FeedFixture&)> reports;
        std::vector<std::string> events;
        std::vector<std::string> stored;
    };
    const std::vector<Case> cases{
        {"classic reports of a headset LE knows are ignored",
         [](auto& f) {
             // L1 is stored from LE with address A. The next reports lead back to it by address,
             // then by id although the address is now B, and none of them sends an event.
             f.found(bleHeadset("L1"), ble);
             f.found(classicHeadsetDevice("C1"), cls);                                   // same address
             f.changed(classicHeadsetDevice("C1"), classicHeadsetDevice("C1"), 1, cls);
             f.found(classicHeadsetDevice("L1", feedAddressB), cls);                         // same ID
         },
         {"found L1 BLE Scan"}, {"L1:BLE Scan"}},
        {"an LE sighting replaces a classic entry under another ID: lost, then found",
         [](auto& f) {
             // Both have address A and so are one headset, but the entry's id changes from C1 to
             // L1. Listeners that keep devices by id are told to drop the old one before the new
             // one arrives.
             f.found(classicHeadsetDevice("C1"), cls);
             f.found(bleHeadset("L1"), ble);
         },
         {"found C1 Classic", "lost C1", "found L1 BLE Scan"}, {"L1:BLE Scan"}},
        {"an LE change of a classic entry upgrades its source",
         [](auto& f) {
             // The id is the same, so no loss is sent. The report has no previous device; the X
             // before the arrow comes from the stored entry, and the change value 3 is passed on
             // as given.
             f.found(classicHeadsetDevice("X"), cls);
             f.changed(std::nullopt, bleHeadset("X"), 3, ble);
         },
         {"found X Classic", "changed X->X 3 BLE Scan"}, {"X:BLE Scan"}},
        {"a change with a previous device but no entry is stored as changed, RSSI only included",
         [](auto& f) {
             // C1 was never found, yet its change carries a previous device, which is enough to
             // store and publish it. C2 has neither, and it is not taken for C1 despite the equal
             // name and product, since both come from the classic scanner.
             f.changed(classicHeadsetDevice("C1"), classicHeadsetDevice("C1"), 2, cls);
             f.changed(std::nullopt, classicHeadsetDevice("C2", feedAddressB), 1, cls);      // neither stored nor previous
         },
         {"changed C1->C1 2 Classic"}, {"C1:Classic"}},
        {"a lost report counts only from the scanner that stored the entry",
         [](auto& f) {
             f.found(classicHeadsetDevice("C1"), cls);
             // The other name keeps L2 from being matched to C1 by name and product, which would
             // replace C1 and spoil the case.
             f.found(named(bleHeadset("L2", feedAddressB), "Other"), ble);
             f.lost(classicHeadsetDevice("C1"), ble);
             f.lost(named(bleHeadset("L2", feedAddressB), "Other"), cls);
             f.lost(classicHeadsetDevice("C1"), cls);
         },
         {"found C1 Classic", "found L2 BLE Scan", "lost C1"}, {"L2:BLE Scan"}},
        {"two identical headsets of one scanner stay two",
         [](auto& f) {
             // Name and product are equal here, but a match by those needs reports from different
             // scanners, so L2 gets its own entry.
             f.found(bleHeadset("L1", feedAddressA), ble);
             f.found(bleHeadset("L2", feedInvalidAddress), ble);
         },
         {"found L1 BLE Scan", "found L2 BLE Scan"}, {"L1:BLE Scan", "L2:BLE Scan"}},
        {"a guessed LE headset stays the entry when classic reports its twin by name",
         [](auto& f) {
             // The addresses give no match: one is invalid, the other is B. Name and product link
             // the two reports, and the LE entry wins as it does for a known address.
             f.found(bleHeadset("L1", feedInvalidAddress), ble);
             f.found(classicHeadsetDevice("C1", feedAddressB), cls);
         },
         {"found L1 BLE Scan"}, {"L1:BLE Scan"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new fixture for each case, so no entries or unread events carry over.
        FeedFixture f;
        c.reports(f);
        EXPECT_EQ(f.events(), c.events);
        EXPECT_EQ(f.stored(), c.stored);
    }
}

// Where the feeds host publishes from: each event as it is sent, on the
// main queue, until the token ends.
TEST(HeadsetDeviceFeed, ObserversHearEachEventOnTheMainQueueUntilTheirTokenEnds) {
    FeedFixture f;
    std::vector<std::string> heard;
    bool offMain = false;
    auto token = f.feed->observeEvents([&](const HeadsetDeviceFeed::DeviceEvent& event) {
        // Collects over all calls, so a single event delivered off the main queue is enough to
        // fail the check below.
        offMain = offMain || !platform::dispatch::mainQueue().isCurrent();
        heard.push_back(describe(event));
    });
    f.found(classicHeadsetDevice("C1"), cls);
    f.found(bleHeadset("L1"), ble);
    // Cancelled on the main queue, where events are sent, so it falls cleanly between two reports.
    // The loss that follows reaches the fixture's stream but not `heard`.
    f.onMain([&] { token.cancel(); });
    f.lost(bleHeadset("L1"), ble);
    EXPECT_FALSE(offMain);
    EXPECT_EQ(heard, (std::vector<std::string>{"found C1 Classic", "lost C1", "found L1 BLE Scan"}));
    EXPECT_EQ(f.events(), (std::vector<std::string>{"found C1 Classic", "lost C1", "found L1 BLE Scan", "lost L1"}));
}

// Marks devices found under one id as LE devices, so that a classic entry
// holds an LE device.
class MarkAsLE final : public WexCore::DeviceModifier {
public:
    explicit MarkAsLE(std::string id) : id_(std::move(id)) {}
    Device modify(const Device& device) override {
        Device result = device;
        // The modifier works on a copy and leaves devices with other ids as they came.
        if (device.id == id_) result.isBLEDevice = true;
        return result;
    }

private:
    std::string id_;
};

// A classic sighting merged into an LE device keeps the stored id and marks
// it LE; a headset known only by its product keeps the invalid address.
TEST(HeadsetDeviceFeed, MergeKeepsTheStoredIDAndAGuessStaysAGuess) {
    FeedFixture f;
    f.registry->descriptions.push_back(WexFoundation::DeviceDescription{.id = "C1", .address = feedAddressB});
    // Address B belongs to both identifiers. This is what leads the report of C2 below to the
    // entry stored as C1.
    f.registry->identifiersByAddress[feedAddressB] = {"C1", "C2"};
    f.onMain([&] { f.feed->add(std::make_shared<MarkAsLE>("C1")); });
    // The modifier marks the device as LE while the entry's source stays classic, which gives the
    // mixed entry this test needs.
    f.found(classicHeadsetDevice("C1", feedInvalidAddress), cls);
    // Found as C1 through the identifiers of address B, so the feed sends a change of C1 and no
    // second found event.
    f.found(classicHeadsetDevice("C2", feedAddressB), cls);
    EXPECT_EQ(f.events(), (std::vector<std::string>{"found C1 Classic", "changed C1->C1 1 Classic"}));
    f.onMain([&] {
        const auto* entry = f.feed->registry().entry("C1");
        // A failed ASSERT leaves only this block, which is enough to keep a null entry from being
        // read below.
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->device.isBLEDevice);
        // The report and the stored description both offer address B, but the entry keeps the
        // invalid one.
        EXPECT_EQ(entry->device.address, feedInvalidAddress);
    });
}

TEST(HeadsetDeviceFeed, ClassicAcceptanceFollowsVendorPairingAndTheSwitch) {
    FeedFixture f;
    auto dovez = WexCoreTesting::classicHeadset("D", 1);
    dovez.vendor = {.id = 0x004C, .companyName = "Dovez", .localizedBrandName = "Dovez",
                    .source = WexFoundation::VendorType::Bluetooth};
    dovez.isPaired = false;
    // Acceptance goes by this record, looked up by address. The device reported below has
    // `isPaired` set, yet D is turned away because its record is unpaired and has this vendor.
    f.classicClient->setRecord(dovez);
    auto other = WexCoreTesting::classicHeadset("O", 2);
    other.isPaired = false;
    f.classicClient->setRecord(other);
    const Data dovezAddress = dovez.address.dataRepresentation();
    f.found(classicHeadsetDevice("D", dovezAddress), cls);
    // O is unpaired as well, but its vendor is another one, so it is accepted. N shows that a
    // device without a record is accepted too.
    f.found(classicHeadsetDevice("O", other.address.dataRepresentation()), cls);
    f.found(classicHeadsetDevice("N", Data{1, 2, 3, 4, 5, 6}), cls);              // no classic record
    EXPECT_EQ(f.events(), (std::vector<std::string>{"found O Classic", "found N Classic"}));
    // Set after the feed was made, and it counts from the next report on. D then arrives as found,
    // so the rejected report had left no entry behind.
    f.switches->setValue(WexBase::Value(true), "WMAllowDovezClassicHeadset");
    f.found(classicHeadsetDevice("D", dovezAddress), cls);
    EXPECT_EQ(f.events(), (std::vector<std::string>{"found D Classic"}));
}

// Leaves L2 alone, so that applying it again meets one entry that does not change.
class Rename final : public WexCore::DeviceModifier {
public:
    Device modify(const Device& device) override {
        Device result = device;
        if (device.id != "L2") result.name = "Renamed";
        return result;
    }
};

TEST(HeadsetDeviceFeed, ReappliesModifiersAndAnswersTheLatestState) {
    FeedFixture f;
    f.found(bleHeadset("L1", feedAddressA), ble);
    f.found(bleHeadset("L2", feedAddressB), ble);
    // L1 and L2 already share this name and product. With two candidates neither is matched by
    // them, so the classic C3 becomes an entry of its own.
    f.found(classicHeadsetDevice("C3", Data{1, 2, 3, 4, 5, 6}), cls);
    // Discards the three found events so that the next check sees only what the modifiers caused.
    f.events();
    f.onMain([&] {
        f.feed->add(std::make_shared<Rename>());
        f.feed->reapplyModifiers();
    });
    EXPECT_EQ(f.events(), (std::vector<std::string>{"changed L1->L1 1 BLE Scan", "changed C3->C3 1 Classic"}));
    // The second pass gives the same names as those stored, and entries that come out equal send
    // nothing.
    f.onMain([&] { f.feed->reapplyModifiers(); });
    EXPECT_TRUE(f.events().empty());
    // A device matched only by address comes back as stored, with the stored id.
    f.onMain([&] {
        const auto latest = f.feed->latestState(classicHeadsetDevice("other", feedAddressA), false);
        EXPECT_EQ(latest.id, "L1");
        EXPECT_EQ(latest.name, "Renamed");
        // The different name matters: L2 is still called "Kim's ZorPods", so a device with that
        // name might be matched to it. Without any match the device comes back as it was passed
        // in.
        EXPECT_EQ(f.feed->latestState(named(classicHeadsetDevice("unknown", Data{9, 9, 9, 9, 9, 9}), "Nobody's"), false).id, "unknown");
    });
}

// The handler's argument decides: 0 stops scanning, 1 leaves it stopped, and 2 starts it again if
// sleep had stopped it. The activation count tells a real restart from a wake that had nothing to
// do.
TEST(HeadsetDeviceFeed, SleepStopsScanningUntilTheNextUserWake) {
    FeedFixture f;
    f.onMain([&] { f.feed->start(); });
    ASSERT_TRUE(f.darkWake);
    EXPECT_EQ(f.classicClient->activations, 1);
    f.onMain([&] { f.darkWake(0); });
    EXPECT_FALSE(f.feed->classicScanner()->isRunning());
    f.onMain([&] { f.darkWake(1); });
    EXPECT_FALSE(f.feed->classicScanner()->isRunning());
    f.onMain([&] { f.darkWake(2); });
    f.onMain([] {});  // the queued restart
    EXPECT_TRUE(f.feed->classicScanner()->isRunning());
    EXPECT_EQ(f.classicClient->activations, 2);
    // A second user wake while scanning must not start again. The empty block gives a wrongly
    // queued restart the chance to run and be counted.
    f.onMain([&] { f.darkWake(2); });
    f.onMain([] {});
    EXPECT_EQ(f.classicClient->activations, 2);
    // A consumer's stop is no sleep: a user wake leaves it stopped.
    f.onMain([&] {
        f.feed->stop();
        f.darkWake(2);
    });
    f.onMain([] {});
    EXPECT_FALSE(f.feed->classicScanner()->isRunning());
}

TEST(HeadsetDeviceFeed, EverySubscriberGetsWhatWasSentAfterItSubscribed) {
    FeedFixture f;
    f.found(bleHeadset("L1"), ble);
    // Subscribed between the two reports, so it must get the loss but not the earlier found event.
    auto late = f.feed->events();
    f.lost(bleHeadset("L1"), ble);
    EXPECT_EQ(f.events(), (std::vector<std::string>{"found L1 BLE Scan", "lost L1"}));
    auto event = late.tryNext();
    ASSERT_TRUE(event);
    EXPECT_EQ(describe(*event), "lost L1");
    EXPECT_FALSE(late.tryNext());
}

TEST(HeadsetDeviceFeed, ItsEndStopsBothScanners) {
    FeedFixture f;
    f.onMain([&] { f.feed->start(); });
    f.replay->begin();
    // The scan starts through the central's queue, so the test polls for it. The limit is ten
    // seconds of real time, because the fixture's manual clock moves only when advanced.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!f.replay->isScanning() && std::chrono::steady_clock::now() < deadline) {
        f.feed->central()->waitForQueuedWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(f.replay->isScanning());
    EXPECT_EQ(f.classicClient->observerCount(), 1u);
    f.onMain([&] { f.feed.reset(); });
    // Checked right after the reset without waiting, so observers, handlers and the scan must be
    // gone by the time the feed's destruction returns.
    EXPECT_EQ(f.classicClient->observerCount(), 0u);
    EXPECT_EQ(f.classicClient->handlerCount(), 0u);
    EXPECT_FALSE(f.replay->isScanning());
}

// Two headsets through the real LE stack (replay backend, central, scanner)
// into the feed on the virtual clock: found, changed, then lost by silence.
// The second is paired only by product: a guess that the feed keeps apart.
TEST(HeadsetDeviceFeed, ReplayThroughTheLEStack) {
    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/scanner_basic.jsonl");
    std::stringstream text;
    text << file.rdbuf();
    FeedFixture f(text.str());
    f.onMain([&] { f.feed->start(); });
    // Lets one step of the replay travel all the way: the central's queue, the scanner's handling
    // of the events sent so far, then the main queue. The second round covers work that the main
    // queue may have handed back to the central.
    const auto settle = [&] {
        for (int round = 0; round < 2; ++round) {
            f.feed->central()->waitForQueuedWork();
            ASSERT_TRUE(f.feed->leScanner()->waitForHandledScanEvents(f.feed->central()->sentEventCount(),
                                                                       std::chrono::seconds(10)));
            platform::dispatch::mainQueue().sync([] {});
        }
    };
    // Settling before `begin` lets the start of scanning reach the central before the first line
    // is played.
    settle();
    f.replay->begin();
    settle();
    while (const auto next = f.replay->nextLineTime()) {
        // Moves the clock exactly to the next line and settles there, so the effects of one line
        // are complete before the next is due.
        f.clock.advance(*next - f.clock.now());
        settle();
    }
    // No lines remain, so these four minutes are silence and long enough for both headsets to be
    // given up.
    for (int tick = 0; tick < 4; ++tick) {
        f.clock.advance(std::chrono::seconds(60));
        settle();
    }
    std::vector<std::string> kinds;
    std::vector<std::string> ids;
    platform::dispatch::mainQueue().sync([] {});
    while (auto event = f.stream->tryNext()) {
        kinds.push_back(std::string(event->caseName()));
        std::visit([&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // A changed event has `current` where the other two have `device`. The branch must be
            // `if constexpr`, since the untaken one would not compile for that type.
            if constexpr (std::is_same_v<T, HeadsetDeviceFeed::DeviceEvent::Changed>) {
                ids.push_back(value.current.id);
            } else {
                ids.push_back(value.device.id);
            }
        }, event->value);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"found", "changed", "found", "lost", "lost"}));
    ASSERT_EQ(ids.size(), 5u);
    // The ids come from the LE stack and are not known beforehand, so they are only compared:
    // found and changed concern one headset, the next found another.
    EXPECT_EQ(ids[0], ids[1]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_TRUE(f.stored().empty());
}

// wexlo-le-replay --feed prints the feed's events of a replay, one JSON line each.
TEST(ReplayFeedTool, PrintsTheFeedsEventsOfAReplay) {
    const auto lines = WexCoreTesting::replayToolOutput("--feed", "scanner_basic.jsonl");
    ASSERT_TRUE(lines);
    std::vector<std::string> events;
    for (const auto& json : *lines) {
        // Lost events carry no source, so their lines show "-" in its place.
        events.push_back(fmt::format("{} {} {}", json["t"].get<double>(), json["event"].get<std::string>(),
                                     json.value("source", std::string("-"))));
        EXPECT_EQ(json["device"]["productId"], 8206);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"1 found BLE Scan", "3 changed BLE Scan", "4 found BLE Scan",
                                                "120 lost -", "120 lost -"}));
}
