// The device data aggregator: the order in which sources fill a record, the
// events it raises and their order, the debounced power-source refresh, and
// removals (the USB exception included).

#include "classic-service/Aggregator/ClassicDeviceDataAggregator.hpp"
#include "classic-service/tests/AggregatorFixtures.hpp"
#include "classic-service/tests/PeerFixtures.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace ClassicPeerAgent;
using namespace ClassicPeerAgentTesting;
using WexBase::Value;
using Record = WexClassic::BluetoothClassicDeviceData;

namespace {

// The harness registers this address as a classic peer with a Modalias and the next one as an LE
// peripheral, so the identity fallback can complete a record for this address but not for the
// other.
constexpr const char* kBudsAddress = "40:00:00:00:00:01";
constexpr const char* kKeysAddress = "40:00:00:00:00:02";

WexBase::Data addressOf(const char* text) { return WexFoundation::WCBluetoothAddress(text).dataRepresentation(); }

// A classic peer's record with its identity complete.
Record budsRecord() {
    // These identity fields equal what the harness's Modalias for this address yields, so a test
    // can blank them and expect the same values back from the fallback.
    return Record{.identifier = "buds", .name = "Buds", .address = addressOf(kBudsAddress), .vendorID = 0x004C,
                  .vendorIDSource = 1, .productID = 0x200E, .isPaired = true, .connectionState = 2};
}

// A connected LE peripheral's record, whose identity no source has filled.
Record keysRecord() {
    // In this state the record is listed without a "found" event, until a source supplies an
    // identity.
    return Record{.identifier = "keys", .name = "Keys", .address = addressOf(kKeysAddress), .vendorID = 0xFFF7,
                  .productID = -9, .connectionState = 2};
}

// The percentage is given on a scale of 100, while records hold a fraction: a reading of 80 shows
// up as a battery level of 0.8.
WCDovezHIDDeviceData reading(const char* address, std::int64_t percent, const char* transport = "Bluetooth") {
    return {.transportType = transport, .address = addressOf(address), .product = "Keys", .batteryPercent = percent};
}

// The aggregator with every source scripted, its queue on a manual clock.
struct Harness {
    Harness() {
        auto peer = classicPeer(kBudsAddress);
        // The fallback reads this as vendor 0x004C and product 0x200E, and the "bluetooth" prefix
        // gives vendor ID source 1.
        peer.modalias = "bluetooth:v004Cp200Ed0100";
        backend->add(peer);
        backend->add(lePeripheral(kKeysAddress));
        auto options = sources.options();
        options.deviceDataGetter = [this] { return list.value(); };
        // Each call replaces the whole list and is counted, so a test can tell a skipped write
        // from one that stored equal contents.
        options.deviceDataSetter = [this](ClassicDeviceDataAggregatorOptions::List devices) {
            list.setValue(std::move(devices));
            ++writes;
        };
        // The callbacks capture this harness, so it has to outlive whatever the queues still hold.
        // A change is noted by its new record; the previous one is ignored.
        options.deviceFound = [this](const Record& record) { note("found", record); };
        options.deviceChanged = [this](const Record&, const Record& record) { note("changed", record); };
        options.deviceLost = [this](const Record& record) { note("lost", record); };
        options.backend = backend;
        aggregator = ClassicDeviceDataAggregator::create(std::move(options));
        aggregator->activate();
    }
    // Drains the queues while the members still exist, because queued work reaches the event inbox
    // and the list through the captured pointer.
    ~Harness() { settle(); }

    // Turns an event into text such as "found buds", or "changed buds 1A" when the record has a
    // firmware version, and checks that it was raised on the main queue.
    void note(const std::string& kind, const Record& record) {
        EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent()) << kind;
        events.push(kind + " " + record.identifier + (record.firmwareVersion ? " " + *record.firmwareVersion : ""));
    }

    // Runs what the queues hold until they are quiet (merges schedule merges).
    void settle() {
        // One round follows the usual path of work, from the aggregator's queue through the
        // profile queue to the main queue. Work posted back to an earlier queue is picked up by
        // the next round. Timers on the manual clock don't fire here; a test has to advance the
        // clock for them.
        for (int round = 0; round < 3; ++round) {
            queue.sync([] {});
            profiles->queue().sync([] {});
            main->sync([] {});
        }
    }
    void update(std::vector<Record> devices) {
        // updateDevices() is called on the aggregator's queue, whereas merge() calls process()
        // straight from the test thread.
        queue.async([this, devices] { aggregator->updateDevices(devices); });
        settle();
    }
    void merge(const Record& record) {
        aggregator->process(record);
        settle();
    }
    // Doesn't settle, so a test that expects a reaction to the new power sources has to call
    // settle() or update() afterwards.
    void setPowerSources(std::vector<Value::Dictionary> descriptions) { sources.setPowerSources(std::move(descriptions)); }
    void storeProfile(const char* address, const char* firmware) {
        report->set(reportOfOneDevice(address, firmware));
        // Forced, so that the refresh throttle can't swallow a second profile stored within the
        // same test.
        profiles->refresh(true);
        clock.advance(std::chrono::seconds(1)); // past the coalescing once profiles are stored
        settle();
    }
    std::optional<Record> listed(const std::string& identifier) {
        for (const auto& record : *list.value()) {
            if (record.identifier == identifier) return record;
        }
        return std::nullopt;
    }

    // Declared first because the queue and the sources keep its address; members are destroyed in
    // reverse order, so the clock outlives both.
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"ClassicDeviceData", {.clock = &clock}};
    std::shared_ptr<platform::dispatch::DispatchQueue> main = std::make_shared<platform::dispatch::DispatchQueue>("main");
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(main);
    ScriptedAggregatorSources sources{queue, &clock};
    // These references are aliases into `sources`, which therefore has to be declared above them.
    std::shared_ptr<PowerSourceApplier>& applier = sources.applier;
    std::shared_ptr<ScriptedHIDRepository>& hid = sources.hid;
    std::shared_ptr<ScriptedReport>& report = sources.report;
    std::shared_ptr<ClassicDeviceProfileDatabase>& profiles = sources.profiles;
    std::shared_ptr<platform::notify::NotifyCenter>& center = sources.center;
    WexClassic::PSNotificationObserver& observer = sources.observer;
    std::shared_ptr<platform::bluetooth::classic::MemoryClassicPeerBackend> backend =
        std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    // Starts as an empty vector rather than a null pointer, so listed() can dereference it before
    // the first write.
    WexFoundation::ThreadSafe<std::shared_ptr<const std::vector<Record>>> list{std::make_shared<const std::vector<Record>>()};
    std::atomic<int> writes{0};
    WexTesting::Inbox<std::string> events;
    std::shared_ptr<ClassicDeviceDataAggregator> aggregator;
};

} // namespace

TEST(ClassicDeviceDataAggregator, SourcesFillANewRecordThenAKnownOneInTheirOrder) {
    // The values are vendor ID, vendor ID source and product ID, in that order.
    const Identity complete{0x004C, 1, 0x200E};
    const Identity missing{0, 2, 0};
    const struct {
        const char* name;
        std::vector<Value::Dictionary> powerSources;
        std::optional<WCDovezHIDDeviceData> hidReading;
        bool profile;
        Identity identity;
        // After a merge of the record, then a second merge of the same record.
        std::vector<std::string> events;
        double batteryLevelMain;
        Identity listedIdentity;
    } cases[] = {
        {"no source", {}, {}, false, complete, {"found buds"}, 0.0, complete},
        {"power sources", {powerSource(kBudsAddress, 40)}, {}, false, complete, {"found buds"}, 0.4, complete},
        {"HID reading", {}, reading(kBudsAddress, 80), false, complete, {"found buds"}, 0.8, complete},
        {"profile: a known record only", {}, {}, true, complete, {"found buds", "changed buds 1A"}, 0.0, complete},
        {"identity fallback", {}, {}, false, missing, {"found buds"}, 0.0, complete},
        {"all: HID after power sources, power sources before the fallback",
         {withIdentity(powerSource(kBudsAddress, 40), 0x05AC, 2, 0x0265)},
         reading(kBudsAddress, 80),
         true,
         missing,
         {"found buds", "changed buds 1A"},
         0.8,
         {0x05AC, 2, 0x0265}},
    };
    // Where several sources speak, the last case shows who wins. The battery goes from 40 to 80
    // percent because the HID reading is applied after the power source, and the identity stays
    // 0x05AC/0x0265 because the power source filled it before the Modalias fallback was tried.
    for (const auto& c : cases) {
        Harness harness;
        harness.setPowerSources(c.powerSources);
        if (c.hidReading) harness.hid->set(*c.hidReading);
        // The profile is stored before the first merge, yet "found buds" carries no version. It is
        // applied once the record is known, so "1A" arrives with the second merge.
        if (c.profile) harness.storeProfile(kBudsAddress, "1A");
        auto record = budsRecord();
        record.vendorID = c.identity.vendorID;
        record.vendorIDSource = c.identity.source;
        record.productID = c.identity.productID;
        harness.merge(record);
        // Without a stored profile this merge gives an equal record, and no second event is
        // expected.
        harness.merge(record);
        EXPECT_EQ(harness.events.values(), c.events) << c.name;
        const auto listed = harness.listed("buds");
        ASSERT_TRUE(listed) << c.name;
        // The level is present even with no battery source, where it reads 0.0.
        EXPECT_DOUBLE_EQ(listed->batteryLevelMain.value(), c.batteryLevelMain) << c.name;
        EXPECT_EQ(identityOf(*listed), c.listedIdentity) << c.name;
        EXPECT_EQ(harness.applier->trackedDevices.count("buds"), 1u) << c.name;
    }
}

TEST(ClassicDeviceDataAggregator, AnUnfilledIdentityIsListedButAnnouncedOnlyOnceFilledAsAChange) {
    Harness harness;
    harness.merge(keysRecord());
    EXPECT_TRUE(harness.events.values().empty()) << "no source knows the LE peripheral's identity yet";
    EXPECT_EQ(harness.listed("keys")->productID, -9);

    // No merge follows: the change of power sources alone must make the aggregator merge the
    // listed record again. The record is already in the list, hence "changed" and not "found".
    harness.setPowerSources({withIdentity(powerSource(kKeysAddress, 60), 0x004C, 1, 0x029C)});
    harness.settle();
    EXPECT_EQ(harness.events.values(), std::vector<std::string>{"changed keys"});
    EXPECT_EQ(harness.listed("keys")->productID, 0x029C);
}

TEST(ClassicDeviceDataAggregator, AnUnchangedListWritesAndReportsNothing) {
    Harness harness;
    harness.setPowerSources({powerSource(kBudsAddress, 40)});
    harness.update({budsRecord(), keysRecord()});
    EXPECT_EQ(harness.events.values(), std::vector<std::string>{"found buds"});
    // Taken after the first update, so the comparison below covers just the repeated one.
    const int writes = harness.writes.load();
    harness.update({budsRecord(), keysRecord()});
    EXPECT_EQ(harness.events.values().size(), 1u);
    EXPECT_EQ(harness.writes.load(), writes);

    // A new level of 55 percent is a real difference, which shows that the silence above came from
    // equal records and not from a stalled aggregator.
    harness.setPowerSources({powerSource(kBudsAddress, 55)});
    harness.settle();
    EXPECT_EQ(harness.events.values(), (std::vector<std::string>{"found buds", "changed buds"}));
    EXPECT_DOUBLE_EQ(harness.listed("buds")->batteryLevelMain.value(), 0.55);
}

TEST(ClassicDeviceDataAggregator, SourceChangesRemergeTheListedRecordOfTheirAddress) {
    Harness harness;
    harness.update({budsRecord()});
    harness.hid->set(reading(kKeysAddress, 50));
    harness.settle();
    EXPECT_EQ(harness.events.values(), std::vector<std::string>{"found buds"}) << "no listed record has that address";

    harness.hid->set(reading(kBudsAddress, 50));
    harness.settle();
    // The HID change has already been reported by now, so the firmware version arrives as a change
    // of its own.
    harness.storeProfile(kBudsAddress, "2C");
    EXPECT_EQ(harness.events.values(), (std::vector<std::string>{"found buds", "changed buds", "changed buds 2C"}));
}

TEST(ClassicDeviceDataAggregator, LostIsNeverHeardBeforeFound) {
    Harness harness;
    // Holds the main queue so that every event raised meanwhile waits there.
    std::promise<void> release;
    // While this gate is closed, settle() would block on the main queue, so the steps below sync
    // the aggregator's queue alone.
    harness.main->async([gate = release.get_future().share()] { gate.wait(); });
    harness.aggregator->process(budsRecord());
    harness.queue.async([&] { harness.aggregator->updateDevices({}); });
    // The first sync waits for the merge and the removal, the second for work they may have queued
    // behind themselves.
    harness.queue.sync([] {});
    harness.queue.sync([] {});
    // A non-fatal check, so that a failure here still reaches the release below and doesn't leave
    // the main queue blocked.
    EXPECT_TRUE(harness.events.values().empty());
    release.set_value();
    harness.settle();
    EXPECT_EQ(harness.events.values(), (std::vector<std::string>{"found buds", "lost buds"}));
    EXPECT_FALSE(harness.listed("buds"));
    EXPECT_EQ(harness.applier->trackedDevices.count("buds"), 0u);
}

TEST(ClassicDeviceDataAggregator, AUSBRecordStaysWhileALiveSourceShowsUSB) {
    for (const bool fromPowerSources : {true, false}) {
        Harness harness;
        auto record = keysRecord();
        // The record is disconnected but has a complete identity, so its first update raises
        // "found keys", which keysRecord() as it stands would not.
        record.connectionState = 0;
        record.vendorID = 0x05AC;
        record.vendorIDSource = 2;
        record.productID = 0x029C;
        if (fromPowerSources) {
            harness.setPowerSources({powerSource(kKeysAddress, 70, "USB")});
        } else {
            harness.hid->set(reading(kKeysAddress, 70, "USB"));
        }
        harness.update({record});
        // The record sets no transport itself, so "USB" can come just from the power source or the
        // HID reading under test.
        ASSERT_EQ(harness.listed("keys")->transportType, "USB") << fromPowerSources;

        // The second empty update starts from the list that the first one left, so the record has
        // to survive repeated removals and not merely one.
        harness.update({});
        harness.update({});
        EXPECT_TRUE(harness.listed("keys")) << fromPowerSources;
        EXPECT_EQ(harness.events.values(), std::vector<std::string>{"found keys"}) << fromPowerSources;

        // Unplugged: only the listed copy still says "USB".
        harness.setPowerSources({});
        harness.hid->remove(addressOf(kKeysAddress));
        harness.update({});
        EXPECT_FALSE(harness.listed("keys")) << fromPowerSources;
        EXPECT_EQ(harness.events.values(), (std::vector<std::string>{"found keys", "lost keys"})) << fromPowerSources;
    }
}

TEST(ClassicDeviceDataAggregator, PowerSourceNotificationsAreDebouncedIntoOneRefresh) {
    Harness harness;
    WexTesting::Inbox<std::string> seen;
    auto token = harness.observer.notifications().sink([&](const std::string& name) { seen.push(name); });
    for (int i = 0; i < 10; ++i) {
        harness.center->post(WexClassic::kAccessoryPowerSourceNotification);
        // Waits until this post has been delivered before the clock moves; otherwise a late
        // delivery would restart the debounce at the wrong time.
        ASSERT_EQ(seen.waitFor(static_cast<std::size_t>(i) + 1).size(), static_cast<std::size_t>(i) + 1);
        harness.queue.sync([] {}); // every subscriber has had it
        harness.queue.sync([] {}); // and the debounce has rearmed
        harness.clock.advance(std::chrono::milliseconds(20));
    }
    // The loop ended 20 ms after the last post. Adding the debounce less 21 ms leaves the clock 1
    // ms short of the deadline, so no refresh may have run; the single millisecond further down
    // reaches it exactly.
    harness.clock.advance(ClassicDeviceDataAggregator::powerSourceDebounce - std::chrono::milliseconds(21));
    harness.settle();
    EXPECT_EQ(harness.hid->refreshes.load(), 0);
    harness.clock.advance(std::chrono::milliseconds(1));
    harness.settle();
    EXPECT_EQ(harness.hid->refreshes.load(), 1);
}

TEST(ClassicDeviceDataAggregator, AMissingRequiredSourceIsRefusedAtCreation) {
    platform::dispatch::ManualClock clock;
    ScriptedAggregatorSources sources{platform::dispatch::DispatchQueue("ClassicDeviceData", {.clock = &clock}), &clock};
    const std::vector<std::function<void(ClassicDeviceDataAggregatorOptions&)>> withoutOne = {
        [](auto& options) { options.psObserver = nullptr; },
        [](auto& options) { options.powerSourceApplier = nullptr; },
        [](auto& options) { options.hidRepo = nullptr; },
        [](auto& options) { options.profileDatabase = nullptr; },
        [](auto& options) { options.queue.reset(); },
    };
    for (std::size_t index = 0; index < withoutOne.size(); ++index) {
        // Each pass starts from a full set of options, so the one source removed is the reason for
        // the exception.
        auto options = sources.options();
        withoutOne[index](options);
        EXPECT_THROW(ClassicDeviceDataAggregator::create(std::move(options)), std::invalid_argument) << "case " << index;
    }
    // The applier needs both a provider and a queue; each of these two calls supplies one of them.
    EXPECT_THROW(PowerSourceApplier::create({.queue = sources.queue}), std::invalid_argument);
    EXPECT_THROW(PowerSourceApplier::create({.provider = &sources.provider}), std::invalid_argument);
}
