// Controllers' batteries: the integration manager over a fake HID bus, the
// Nintendo and DualSense integrations on their raw path (socket pairs
// standing for hidraw) and on a kernel driver's power supply, and what they
// publish.

#include "classic-service/HID/HIDDeviceIntegrationManager.hpp"
#include "classic-service/HID/JoyConDevice.hpp"
#include "classic-service/HID/SonyDualSenseDevice.hpp"
#include "classic-service/PowerSources/ServiceBatteries.hpp"

#include "classic-service/tests/HIDBusFixtures.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/posix/PosixError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <set>

using namespace ClassicPeerAgent;
using HIDFixtures::Bytes;
using WexTesting::waitUntil;
using HIDFixtures::FakeHIDBus;
using platform::power::PublishedPowerSources;
using WexBase::Value;

namespace {

// Follows a battery reading from a pad to its published power source and checks the result as a
// short summary string. Pads are added to the fake bus before the manager starts. After that,
// input arrives as kernel events through a captured handler or as reports sent to an opened node,
// and output is read back from the published sources. The manager works on one dispatch queue with
// a manual clock, so tests settle the queue before reading state and move the clock to reach a
// retry. Reports take effect asynchronously and are waited for. Some tests drive the publisher or
// the device client directly.
const Bytes kJoyConDescriptor = HIDFixtures::descriptor({{0x21, 64}, {0x30, 64}});
// The first list holds the input reports with their sizes, and the largest, 78 bytes, becomes the
// client's maximum input report size. The second list adds report 5, without which the raw path
// does not open a pad.
const Bytes kDualSenseDescriptor = HIDFixtures::descriptor({{0x01, 64}, {0x31, 78}}, {{0x05, 41}});

// A manager over a fake bus, with its own published sources and a manual clock.
struct ManagerFixture {
    // Members are destroyed in reverse order, so the manager goes first while the queue, clock,
    // sources and bus it works with still exist. Keep the manager last when adding members.
    FakeHIDBus bus;
    PublishedPowerSources sources;
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"HIDIntegrationTests", {.clock = &clock}};
    // Filled by the events callback when a manager is created and activated; event() calls it, so
    // it must not be used before then.
    KernelDeviceEventHandler send;
    std::shared_ptr<HIDDeviceIntegrationManager> manager;

    // Pads and supplies added to the bus before this call are found during activation. The events
    // callback only stores the handler, so later kernel events come solely from event(), and its
    // cancellable has nothing to undo. Settling at the end means a test can check attached devices
    // straight away.
    void start() {
        manager = HIDDeviceIntegrationManager::create({.hidRoot = bus.root(),
                                                       .devRoot = bus.devRoot(),
                                                       .events = [this](const auto&, KernelDeviceEventHandler handler)
                                                           -> std::optional<WexBase::Cancellable> {
                                                           send = std::move(handler);
                                                           return WexBase::Cancellable([] {});
                                                       },
                                                       .sources = &sources,
                                                       .queue = queue,
                                                       .open = bus.opener()});
        manager->activate();
        settle();
    }
    // An empty block run synchronously returns only after the work queued before it has finished.
    // It does not wait for reports still on their way from a node, which is why report tests poll
    // with waitUntil instead.
    void settle() { queue.sync([] {}); }
    // Delivers one kernel event and returns once the queue has handled it, so the caller may check
    // published state on the next line.
    void event(const std::string& subsystem, const std::string& action, const std::string& name) {
        send({subsystem, action, name});
        settle();
    }
    // Reads the manager on its own queue, so the list cannot be taken halfway through an attach or
    // a removal.
    std::vector<std::string> attached() { return queue.sync([&] { return manager->attachedDevices(); }); }

    // The published descriptions, by accessory identifier.
    std::map<std::string, Value::Dictionary> published() const {
        // Assumes that each description carries a textual accessory identifier, since the lookup
        // is dereferenced unchecked. If two sources shared an identifier, emplace would keep the
        // first.
        std::map<std::string, Value::Dictionary> byID;
        for (auto& description : sources.descriptions()) {
            byID.emplace(*description.find("Accessory Identifier")->stringValue(), std::move(description));
        }
        return byID;
    }
    std::uint64_t publishes() const {
        // Adds up the update counts of handles 1 to 63, so a test can tell a repeated publish from
        // no publish even when the values are equal. A source with a higher handle would not be
        // counted.
        std::uint64_t total = 0;
        for (PublishedPowerSources::Handle handle = 1; handle < 64; ++handle) total += sources.updateCount(handle);
        return total;
    }
    // The published capacity, presence, charging flag, transport and state of one controller.
    std::string summary(const std::string& id) const {
        // Gives "none" when the identifier is not published, otherwise one line such as "55
        // present charging Bluetooth AC Power". The word "charging" is left out when the flag is
        // zero, so a comparison covers all five values at once.
        const auto all = published();
        const auto found = all.find(id);
        if (found == all.end()) return "none";
        const auto& d = found->second;
        return std::to_string(*d.find("Current Capacity")->integerValue()) + (*d.find("Is Present")->integerValue() ? " present" : " absent") +
               (*d.find("Is Charging")->integerValue() ? " charging " : " ") + *d.find("Transport Type")->stringValue() + " " +
               *d.find("Power Source State")->stringValue();
    }
};

// The report ID goes in byte 0 and the map sets bytes at absolute offsets, everything else being
// zero. Offsets are not checked, so each one must be below the size, and the size must be at least
// 1.
Bytes report(std::uint8_t id, std::size_t size, std::map<std::size_t, std::uint8_t> bytes) {
    Bytes result(size, 0);
    result[0] = id;
    for (const auto& [at, value] : bytes) result[at] = value;
    return result;
}

// A subcommand reply to the flash read of 0x6012 carrying the device type.
Bytes kindReply(std::uint8_t deviceType) { return report(0x21, 64, {{15, 0x12}, {16, 0x60}, {20, deviceType}}); }

} // namespace

// Bus number 5 is Bluetooth. The pads named with the "playstation" and "nintendo" drivers take
// their battery from the kernel's supply, so each needs one before the start to be published.
TEST(HIDDeviceIntegrationManager, AttachesKnownControllersOnePerDeviceAndRemovesOnlyTheOneThatWent) {
    LogRecorder log("HIDDeviceIntegrationManager");
    ManagerFixture fixture;
    const auto dualSense = fixture.bus.add(5, 0x054C, 0x0CE6, "aa:00:00:00:00:01", "playstation", kDualSenseDescriptor);
    const auto pro = fixture.bus.add(5, 0x057E, 0x2009, "aa:00:00:00:00:02", "nintendo", kJoyConDescriptor);
    const auto otherPro = fixture.bus.add(5, 0x057E, 0x2009, "aa:00:00:00:00:03", "nintendo", kJoyConDescriptor);
    fixture.bus.add(5, 0x057E, 0x2010, "aa:00:00:00:00:04", "nintendo", kJoyConDescriptor); // not a listed product
    fixture.bus.add(5, 0x057E, 0x2006, "", "hid-generic", kJoyConDescriptor);               // no serial number
    for (const auto& device : {dualSense, pro, otherPro}) {
        fixture.bus.setSupply(device, "battery", {{"capacity", "60"}, {"status", "Discharging"}});
    }
    fixture.start();

    EXPECT_EQ(fixture.attached(), (std::vector<std::string>{dualSense, pro, otherPro}));
    // The integrations are looked up on the queue that owns them. The casts show that the vendor
    // and product pair selected the integration type.
    fixture.queue.sync([&] {
        EXPECT_NE(dynamic_cast<SonyDualSenseDevice*>(fixture.manager->integration(dualSense).get()), nullptr);
        EXPECT_NE(dynamic_cast<JoyConDevice*>(fixture.manager->integration(pro).get()), nullptr);
    });
    EXPECT_EQ(fixture.published().size(), 3u);
    EXPECT_EQ(fixture.sources.claimedDevices().size(), 3u);
    // The message must appear exactly once: the pad without a serial number is refused with it,
    // while the unlisted product is passed over without it.
    const auto lines = log.lines();
    EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) {
                  return line == "Error initializing integration JoyConDevice: Missing vendor ID, product ID and/or serial number property.";
              }), 1);

    // One pad of two goes: the other keeps its entry.
    fixture.event("hid", "remove", pro);
    // The two remaining pads keep their order, and the removed pad's claim on its device is given
    // back along with its published entry. Both pads of the same product are told apart by their
    // HID device name, not by vendor and product.
    EXPECT_EQ(fixture.attached(), (std::vector<std::string>{dualSense, otherPro}));
    EXPECT_FALSE(fixture.published().contains("aa:00:00:00:00:02"));
    EXPECT_TRUE(fixture.published().contains("aa:00:00:00:00:03"));
    EXPECT_EQ(fixture.sources.claimedDevices().size(), 2u);
    EXPECT_EQ(fixture.bus.opened, 0) << "a kernel driver's device node is never opened";
}

// Bus 3 is USB and bus 5 is Bluetooth, and on this path the transport in the summary follows from
// that number. Neither pad has a supply at first, so attaching alone publishes nothing.
TEST(HIDDeviceIntegrationManager, KernelDriversSuppliesPublishTheirLevelsAndStates) {
    ManagerFixture fixture;
    const auto dualSense = fixture.bus.add(3, 0x054C, 0x0CE6, "aa:00:00:00:00:01", "playstation", kDualSenseDescriptor);
    const auto joyCon = fixture.bus.add(5, 0x057E, 0x2006, "aa:00:00:00:00:02", "nintendo", kJoyConDescriptor);
    fixture.start();
    EXPECT_TRUE(fixture.published().empty()) << "no supply yet: nothing to publish";

    // The steps run in order on the same two pads, so an expected summary also contains what
    // earlier steps left behind. "ninety" and 101 are rejected and the 90 before them stays. The
    // level word "High" becomes 80 and "Critical" becomes 0 and absent. The Joy-Con shows no
    // charging flag even when its status says Charging.
    const struct {
        const char* name;
        const std::string* device;
        std::map<std::string, std::string> files;
        const char* dualSense;
        const char* joyCon;
    } steps[] = {
        {"discharging", &dualSense, {{"capacity", "40"}, {"status", "Discharging"}}, "40 present USB Battery Power", "none"},
        {"charging", &dualSense, {{"capacity", "45"}, {"status", "Charging"}}, "45 present charging USB AC Power", "none"},
        {"full over USB", &dualSense, {{"capacity", "100"}, {"status", "Full"}}, "100 present USB AC Power", "none"},
        {"not charging", &dualSense, {{"capacity", "90"}, {"status", "Not charging"}}, "90 present USB Battery Power", "none"},
        {"no number: kept", &dualSense, {{"capacity", "ninety"}}, "90 present USB Battery Power", "none"},
        {"out of range: kept", &dualSense, {{"capacity", "101"}}, "90 present USB Battery Power", "none"},
        {"level", &joyCon, {{"capacity_level", "High"}, {"status", "Charging"}}, "90 present USB Battery Power", "80 present Bluetooth Battery Power"},
        {"unknown level: kept", &joyCon, {{"capacity_level", "Unknown"}}, "90 present USB Battery Power", "80 present Bluetooth Battery Power"},
        {"critical", &joyCon, {{"capacity_level", "Critical"}}, "90 present USB Battery Power", "0 absent Bluetooth Battery Power"},
    };
    for (const auto& step : steps) {
        fixture.bus.setSupply(*step.device, "battery", step.files);
        // Both supplies are called "battery", so the event's name does not tell which pad changed.
        // Checking both summaries after each step shows that one pad's change leaves the other's
        // values alone.
        fixture.event("power_supply", "change", "battery");
        EXPECT_EQ(fixture.summary("aa:00:00:00:00:01"), step.dualSense) << step.name;
        EXPECT_EQ(fixture.summary("aa:00:00:00:00:02"), step.joyCon) << step.name;
    }
    // An event without a new reading must not count as an update, otherwise observers would be
    // woken for nothing.
    const auto before = fixture.publishes();
    fixture.event("power_supply", "change", "battery"); // nothing changed
    EXPECT_EQ(fixture.publishes(), before);
}

// The "hid-generic" driver offers no battery supply here, so the pad is read over its raw node. It
// has to learn its kind by a flash read before it looks at any battery byte.
TEST(JoyConDevice, AsksForTheKindRetriesWhileUnknownAndPublishesEachNewBatteryByte) {
    LogRecorder log("JoyConDevice(aa:00:00:00:00:02)");
    ManagerFixture fixture;
    const auto pad = fixture.bus.add(5, 0x057E, 0x2009, "aa:00:00:00:00:02", "hid-generic", kJoyConDescriptor, "Pro Controller");
    fixture.start();
    const Bytes flashRead(JoyConDevice::kSPIFlashReadPacket.begin(), JoyConDevice::kSPIFlashReadPacket.end());
    EXPECT_EQ(fixture.bus.written(pad), flashRead);
    // Just short of the retry at 500 ms. The queue is settled first, because a zero wait for a
    // written packet proves nothing while a timer's work may still be queued.
    fixture.clock.advance(std::chrono::milliseconds(499));
    fixture.settle();
    EXPECT_EQ(fixture.bus.written(pad, std::chrono::milliseconds(0)), std::nullopt);
    fixture.clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fixture.bus.written(pad), flashRead) << "retry at 0.5 s";

    // Before the kind is known batteries are not read; a foreign reply is ignored.
    fixture.bus.send(pad, report(0x30, 64, {{2, 0x8E}}));
    // Bytes 15 and 16 hold the flash address with the low byte first: 0x10, 0x60 is 0x6010, not
    // the 0x6012 that was asked for. The 2 in byte 20 is therefore not taken as a kind.
    fixture.bus.send(pad, report(0x21, 64, {{15, 0x10}, {16, 0x60}, {20, 2}}));
    fixture.bus.send(pad, kindReply(2));
    // Byte 1 is the packet number, 1 for the first initialization packet. It is sent in answer to
    // the accepted kind reply.
    const Bytes init{0x01, 0x01, 0x00, 0x01, 0x00, 0x40, 0x00, 0x01, 0x00, 0x40, 0x03, 0x30};
    EXPECT_EQ(fixture.bus.written(pad), init);
    // Seeing the packet does not by itself show that the kind has been stored, so the kind is
    // polled on the queue. It comes from the reply's value 2, not from the product ID, which is
    // that of another controller.
    ASSERT_TRUE(waitUntil([&] { return fixture.queue.sync([&] {
        return dynamic_cast<JoyConDevice&>(*fixture.manager->integration(pad)).kind() == JoyConDevice::Kind::joyConRight; }); }));
    fixture.clock.advance(std::chrono::milliseconds(700));
    fixture.settle();
    EXPECT_EQ(fixture.bus.written(pad, std::chrono::milliseconds(0)), std::nullopt) << "no retry at 1.2 s once the kind is known";
    EXPECT_TRUE(fixture.published().empty());

    // The battery byte is at offset 2 and its high nibble gives the level: 8 is 100, 6 is 80, 4 is
    // 50, 2 is 20. A zero nibble reads as absent, whereas 0xA0 reads as 0 but present. Publishing
    // depends on the whole byte differing from the last one, so 0x81 after 0x8E publishes 100
    // again.
    const struct {
        std::uint8_t id;
        std::size_t size;
        std::uint8_t status;
        const char* published; // none: nothing new is published
    } reports[] = {
        {0x21, 64, 0x00, nullptr}, // equals the initial byte
        {0x21, 64, 0x8E, "100 present Bluetooth Battery Power"},
        {0x30, 64, 0x8E, nullptr}, // repeated
        {0x30, 64, 0x81, "100 present Bluetooth Battery Power"}, // low bits alone publish too
        {0x30, 64, 0x62, "80 present Bluetooth Battery Power"},
        {0x21, 64, 0x41, "50 present Bluetooth Battery Power"},
        {0x3F, 64, 0x8E, nullptr}, // another report
        {0x30, 2, 0x8E, nullptr},  // too short
        {0x30, 3, 0x21, "20 present Bluetooth Battery Power"},
        {0x30, 64, 0x0F, "0 absent Bluetooth Battery Power"},
        {0x30, 64, 0xA0, "0 present Bluetooth Battery Power"},
    };
    // Rows that publish nothing are sent without waiting; the exact count at the next publishing
    // row covers them. The last row must therefore be one that publishes.
    std::uint64_t expected = 0;
    for (const auto& r : reports) {
        // A two-byte report has no offset 2, so its status cannot be written. The three-byte row
        // shows the shortest report that is still read.
        fixture.bus.send(pad, r.size > 2 ? report(r.id, r.size, {{2, r.status}}) : report(r.id, r.size, {}));
        if (!r.published) continue;
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return fixture.publishes() == expected; })) << int(r.status);
        EXPECT_EQ(fixture.summary("aa:00:00:00:00:02"), r.published) << int(r.status);
    }
    // The name is the one the HID device reports, and detecting a right Joy-Con does not change
    // it.
    EXPECT_EQ(*fixture.published().at("aa:00:00:00:00:02").find("Name")->stringValue(), "Pro Controller");

    const auto lines = log.lines();
    EXPECT_EQ(std::ranges::count(lines, "🎮 Detected controller kind: joyConRight"), 1);
}

TEST(JoyConDevice, SendsAnInitializationPacketPerKindReplyNumberedOneToFifteenThenZero) {
    LogRecorder log("JoyConDevice(aa:00:00:00:00:02)");
    ManagerFixture fixture;
    const auto pad = fixture.bus.add(5, 0x057E, 0x2006, "aa:00:00:00:00:02", "hid-generic", kJoyConDescriptor);
    fixture.start();
    // Takes the initial flash read off the node, so that the loop below sees initialization
    // packets alone. The clock stands still during the loop, which keeps retries from mixing in.
    ASSERT_TRUE(fixture.bus.written(pad));
    for (int packet = 1; packet <= 17; ++packet) {
        fixture.bus.send(pad, kindReply(5)); // unsupported: the kind stays unknown
        const auto written = fixture.bus.written(pad);
        ASSERT_TRUE(written) << packet;
        ASSERT_EQ(written->size(), 12u);
        // The number wraps within four bits: packet 15 carries 15, packet 16 carries 0 and packet
        // 17 carries 1 again.
        EXPECT_EQ((*written)[1], packet % 16) << packet;
    }
    EXPECT_EQ(std::ranges::count(log.lines(), "🎮 Unsupported controller kind 5"), 17);
    fixture.clock.advance(std::chrono::milliseconds(1200));
    EXPECT_TRUE(fixture.bus.written(pad)) << "the kind is still unknown: the flash read is retried";
}

TEST(SonyDualSenseDevice, StatusBytesOfBothTransports) {
    // The high nibble is the state: 0 discharging, 1 charging, 2 full, 0xB an error, 3 unknown.
    // While charging or discharging, the low nibble gives level × 10 + 5, capped at 100: 0x15 is
    // 55, 0x09 is 95, and 0x0C would be 125 and becomes 100. Full is 100 whatever the low nibble,
    // and error and unknown are 0. A full pad counts as on AC power over USB but not over
    // Bluetooth.
    const struct {
        std::uint8_t id;
        std::uint8_t status;
        SonyDualSenseDevice::Status expected;
    } cases[] = {
        {0x31, 0x15, {SonyBatteryState::charging, 55, true, "Bluetooth", "AC Power"}},
        {0x31, 0x2A, {SonyBatteryState::full, 100, false, "Bluetooth", "Battery Power"}},
        {0x31, 0xB3, {SonyBatteryState::error, 0, false, "Bluetooth", "Battery Power"}},
        {0x31, 0x0C, {SonyBatteryState::discharging, 100, false, "Bluetooth", "Battery Power"}},
        {0x31, 0x00, {SonyBatteryState::discharging, 5, false, "Bluetooth", "Battery Power"}},
        {0x31, 0x35, {SonyBatteryState::unknown, 0, false, "Bluetooth", "Battery Power"}},
        // USB: the same high nibble, one byte earlier.
        {0x01, 0x20, {SonyBatteryState::full, 100, false, "USB", "AC Power"}},
        {0x01, 0x10, {SonyBatteryState::charging, 5, true, "USB", "AC Power"}},
        {0x01, 0x09, {SonyBatteryState::discharging, 95, false, "USB", "Battery Power"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SonyDualSenseDevice::status(c.id, c.status), c.expected) << int(c.id) << " " << int(c.status);
}

TEST(SonyDualSenseDevice, RawReportsPublishEachNewStatusAndAPadWithoutReportFiveNever) {
    LogRecorder log("SonyDualSenseDevice");
    ManagerFixture fixture;
    const auto pad = fixture.bus.add(5, 0x054C, 0x0CE6, "aa:00:00:00:00:01", "hid-generic", kDualSenseDescriptor, "DualSense Wireless Controller");
    // This descriptor lacks report 5, so the pad is logged as missing its elements and its node
    // stays closed.
    const auto bare = fixture.bus.add(5, 0x054C, 0x0CE6, "aa:00:00:00:00:05", "hid-generic", HIDFixtures::descriptor({{0x31, 78}}));
    fixture.start();
    EXPECT_EQ(fixture.bus.opened, 1) << "the pad without report 5 is not read";
    const auto lines = log.lines();
    EXPECT_EQ(std::ranges::count(lines, "🎮 Couldn't find the required HID elements"), 1);
    // A socket has no feature reports: logged, and reading goes on.
    EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) { return line.starts_with("🎮 Error "); }), 1);

    // The status byte is at offset 54 in report 0x31, so a 54-byte report ends just before it.
    // These two reports are not waited for: the count of exactly 1 after the third shows that they
    // published nothing.
    fixture.bus.send(pad, report(0x31, 78, {{54, 0x00}}));  // equals the initial byte
    fixture.bus.send(pad, report(0x31, 54, {{53, 0x15}}));  // too short
    fixture.bus.send(pad, report(0x31, 78, {{54, 0x15}}));
    ASSERT_TRUE(waitUntil([&] { return fixture.publishes() == 1; }));
    EXPECT_EQ(fixture.summary("aa:00:00:00:00:01"), "55 present charging Bluetooth AC Power");
    fixture.bus.send(pad, report(0x31, 78, {{54, 0x15}}));  // the same again
    // In report 0x01 the status is at offset 53. The summary then says USB although the pad sits
    // on bus 5, because on the raw path the report ID decides the transport.
    fixture.bus.send(pad, report(0x01, 64, {{53, 0x20}}));  // USB, full
    ASSERT_TRUE(waitUntil([&] { return fixture.publishes() == 2; }));
    EXPECT_EQ(fixture.summary("aa:00:00:00:00:01"), "100 present USB AC Power");
    EXPECT_FALSE(fixture.published().contains("aa:00:00:00:00:05"));

    // Invalidated with its device: the source goes, later reports reach nothing.
    fixture.event("hid", "remove", pad);
    EXPECT_TRUE(fixture.published().empty());
    (void)bare;
}

// The second publish updates the source opened by the first, hence one listed description with an
// update count of 2 under a single handle. After a release the next publish opens a new source, so
// a handle kept from before must not be reused.
TEST(PowerSourcePublisher, PublishesTwelveKeysOnOneSourceUntilReleased) {
    PublishedPowerSources sources;
    PowerSourcePublisher publisher("aa:bb:cc:dd:ee:ff", 0x054C, 0x0CE6, sources);
    EXPECT_EQ(publisher.currentID(), std::nullopt);
    publisher.publish("Pad", true, false, 50, 100, "Bluetooth", "Game Controller", "Battery Power");
    publisher.publish("Pad", true, true, 55, 100, "Bluetooth", "Game Controller", "AC Power");
    const auto handle = publisher.currentID();
    ASSERT_TRUE(handle);
    EXPECT_EQ(sources.updateCount(*handle), 2u);
    const auto listed = sources.descriptions();
    ASSERT_EQ(listed.size(), 1u);
    auto description = listed.front();
    EXPECT_EQ(description.find("Power Source ID")->integerValue(), static_cast<std::int64_t>(*handle));
    // The registry adds this key when it lists a source. Without removing it the comparison would
    // see thirteen keys instead of the publisher's twelve.
    description.remove("Power Source ID"); // the registry's own
    EXPECT_EQ(description, PowerSourcePublisher::description("aa:bb:cc:dd:ee:ff", 0x054C, 0x0CE6, "Pad", true, true, 55, 100,
                                                             "Bluetooth", "Game Controller", "AC Power"));
    EXPECT_EQ(description.size(), 12u);
    EXPECT_EQ(*description.find("Type")->stringValue(), "Accessory Source");

    publisher.release();
    EXPECT_EQ(publisher.currentID(), std::nullopt);
    EXPECT_FALSE(sources.contains(*handle));
    publisher.publish("Pad", true, false, 50, 100, "Bluetooth", "Game Controller", "Battery Power");
    EXPECT_NE(publisher.currentID(), handle);
}

TEST(HIDDeviceIntegrationManager, TheUaccessRuleNamesExactlyTheRegisteredControllers) {
    // The path is derived from this source file's own location, two levels up and into HID, so the
    // source tree must be present when the test runs.
    const auto rules = std::filesystem::path(__FILE__).parent_path().parent_path() / "HID" / "70-wexlo-game-controllers.rules";
    std::ifstream file(rules);
    ASSERT_TRUE(file) << rules;
    std::set<std::string> named;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.starts_with("#")) continue;
        // Every rule is bound to one vendor and product: never a bare hidraw match.
        const auto start = line.find("KERNELS==\"*:");
        ASSERT_NE(start, std::string::npos) << line;
        EXPECT_TRUE(line.starts_with("SUBSYSTEM==\"hidraw\", ")) << line;
        EXPECT_TRUE(line.ends_with(".*\", TAG+=\"uaccess\"")) << line;
        // The prefix KERNELS=="*: is 12 characters long, and the 9 after it are the vendor and
        // product, such as 054C:0CE6.
        named.insert(line.substr(start + 12, 9));
    }
    std::set<std::string> registered;
    for (const auto& type : registeredIntegrationTypes()) {
        for (const auto product : type.productIDs) {
            char id[16];
            // Four uppercase hex digits on each side give the same spelling as the rules; the
            // comparison is by text, so lowercase in either place would fail. Comparing whole sets
            // catches a controller without a rule as well as a rule without a controller.
            std::snprintf(id, sizeof id, "%04X:%04X", type.vendorID, product);
            registered.insert(id);
        }
    }
    EXPECT_EQ(named, registered);
}

TEST(ServiceBatteries, APublishedControllerIsPostedToOtherProcesses) {
    ManagerFixture fixture;
    const auto pad = fixture.bus.add(5, 0x054C, 0x0CE6, "aa:00:00:00:00:01", "playstation", kDualSenseDescriptor);
    fixture.bus.setSupply(pad, "battery", {{"capacity", "70"}, {"status", "Discharging"}});
    WexTesting::TemporaryFolder folder;
    // An empty supply folder, and no system bus below, leave the published registry as the one
    // source of batteries in this test.
    std::filesystem::create_directories(folder.path() / "power_supply");
    auto center = platform::notify::NotifyCenter::open(folder.path() / "notify");
    WexTesting::Inbox<std::string> posted;
    int token = 0;
    // Registered before the batteries start, so the post made for the pad that is already
    // published cannot be missed.
    token = center->registerHandler(platform::power::kAccessoryPowerSourceAttachNotification, [&] { posted.push("attach"); });
    fixture.start(); // the manager, activated and settled: the pad is published
    ASSERT_EQ(fixture.published().size(), 1u);

    auto sources = std::make_shared<platform::power::SystemAccessoryPowerSources>(platform::power::AccessoryPowerSourcesOptions{
        .powerSupplyRoot = folder.path() / "power_supply", .useSystemBus = false, .published = &fixture.sources});
    // The monitor shares the manual clock, which is not advanced here, so the notification does
    // not depend on the 30 second interval passing.
    ServiceBatteries batteries({.manager = fixture.manager, .sources = sources, .center = center,
                                .monitor = {.interval = std::chrono::seconds(30), .clock = &fixture.clock}});
    batteries.start();
    EXPECT_EQ(posted.waitFor(1).size(), 1u);
    batteries.stop();
    // The handler holds a reference to the inbox, which is destroyed before the center, so the
    // registration has to end here.
    EXPECT_TRUE(center->cancel(token));
}

TEST(HIDDeviceClient, ActivatesOnceAndDropsReportsAfterInvalidation) {
    FakeHIDBus bus;
    PublishedPowerSources sources;
    const auto name = bus.add(5, 0x054C, 0x0CE6, "aa:00:00:00:00:01", "hid-generic", kDualSenseDescriptor);
    HIDDeviceClient client(*platform::power::HIDDevices(bus.root(), bus.devRoot()).read(name), sources, bus.opener());
    EXPECT_EQ(client.layout().maxInputReportSize, 78u);
    // Invalidating an inactive client leaves it usable; otherwise the activation below would fail.
    client.invalidate(); // before activation: nothing
    EXPECT_FALSE(client.isInvalidated());

    WexTesting::Inbox<std::pair<std::uint32_t, std::size_t>> first;
    std::atomic<int> second = 0;
    ASSERT_TRUE(client.activate([&](std::uint32_t id, std::span<const std::uint8_t> report) { first.push({id, report.size()}); }));
    // A second activation reports success but neither opens the node again nor replaces the first
    // handler, as the counts at the end confirm.
    EXPECT_TRUE(client.activate([&](std::uint32_t, std::span<const std::uint8_t>) { ++second; }));
    bus.send(name, report(0x31, 78, {}));
    bus.send(name, report(0x01, 64, {}));
    EXPECT_EQ(first.waitFor(2), (std::vector<std::pair<std::uint32_t, std::size_t>>{{0x31, 78}, {0x01, 64}}));
    EXPECT_EQ(bus.opened, 1);

    client.powerSource().publish("Pad", true, false, 50, 100, "USB", "Game Controller", "Battery Power");
    client.invalidate();
    EXPECT_TRUE(client.isInvalidated());
    EXPECT_TRUE(sources.descriptions().empty()) << "invalidation withdraws the power source";
    bus.send(name, report(0x31, 78, {})); // the reading thread has ended: nobody takes it
    // With a zero wait the inbox returns what it already holds, still the two reports from before
    // the invalidation.
    EXPECT_EQ(first.waitFor(3, std::chrono::milliseconds(0)).size(), 2u);
    EXPECT_EQ(second, 0);
}

// A handler that ends its own client (a controller's report that tells it
// went away): the reading thread ends without touching the destroyed client,
// and a report already waiting behind the first reaches nobody.
TEST(HIDDeviceClient, AHandlerMayDestroyItsOwnClient) {
    FakeHIDBus bus;
    PublishedPowerSources sources;
    const auto name = bus.add(5, 0x054C, 0x0CE6, "aa:00:00:00:00:02", "hid-generic", kDualSenseDescriptor);
    auto client = std::make_unique<HIDDeviceClient>(*platform::power::HIDDevices(bus.root(), bus.devRoot()).read(name),
                                                    sources, bus.opener());
    WexTesting::Inbox<std::uint32_t> handled;
    // The client ends only once both reports wait on its node: ended sooner,
    // it would close the node before the second could be sent.
    std::promise<void> bothSent;
    // The shared future keeps the closure copyable and lets later calls pass once the promise is
    // set. After the reset the closure still uses its captures, so the handler must outlive the
    // client that held it. Pushing last means that a received ID also proves the client is gone.
    ASSERT_TRUE(client->activate([&, sent = bothSent.get_future().share()](std::uint32_t id, std::span<const std::uint8_t>) {
        sent.wait();
        client.reset();
        handled.push(id);
    }));
    // The test thread must finish using the client before it sets the promise, since the handler
    // destroys it right after.
    client->powerSource().publish("Pad", true, false, 50, 100, "USB", "Game Controller", "Battery Power");
    bus.send(name, report(0x31, 78, {}));
    bus.send(name, report(0x01, 64, {}));
    bothSent.set_value();
    EXPECT_EQ(handled.waitFor(1), std::vector<std::uint32_t>{0x31});
    // Waits in real time to give the second report a chance to arrive wrongly.
    EXPECT_EQ(handled.waitFor(2, std::chrono::milliseconds(200)).size(), 1u) << "no report after the client ended";
    EXPECT_TRUE(sources.descriptions().empty()) << "its power source went with it";
}

TEST(HIDDeviceClient, ANodeThatMayNotBeOpenedIsLoggedOnceAcrossReconnections) {
    LogRecorder log("HIDDeviceClient");
    ManagerFixture fixture;
    const auto pad = fixture.bus.add(5, 0x057E, 0x2009, "aa:00:00:00:00:07", "hid-generic", kJoyConDescriptor);
    int attempts = 0;
    // Built by hand rather than through start(), because opening has to fail here. Storing the
    // manager and the handler in the fixture keeps event() and settle() working.
    fixture.manager = HIDDeviceIntegrationManager::create(
        {.hidRoot = fixture.bus.root(),
         .devRoot = fixture.bus.devRoot(),
         .events = [&](const auto&, KernelDeviceEventHandler handler) -> std::optional<WexBase::Cancellable> {
             fixture.send = std::move(handler);
             return WexBase::Cancellable([] {});
         },
         .sources = &fixture.sources,
         .queue = fixture.queue,
         .open = [&](const std::filesystem::path& node) -> platform::power::HIDRawDevice {
             ++attempts;
             throw platform::posix::PosixError("open " + node.string(), EACCES);
         }});
    fixture.manager->activate();
    fixture.settle();
    // Removing and adding the pad creates a new client that tries the node again. Two attempts but
    // one log line show that the memory of the failure outlasts a single client.
    fixture.event("hid", "remove", pad);
    fixture.event("hid", "add", pad);
    EXPECT_EQ(attempts, 2);
    fixture.settle();
    EXPECT_EQ(std::ranges::count_if(log.lines(), [](const auto& line) { return line.starts_with("🎮 open "); }), 1);
    EXPECT_EQ(fixture.bus.written(pad, std::chrono::milliseconds(0)), std::nullopt) << "nothing is sent to a node not open";
}
