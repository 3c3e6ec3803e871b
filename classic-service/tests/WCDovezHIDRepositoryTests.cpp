// The Dovez HID battery repository over a fake sysfs tree and events handed
// in by the test: which supplies give readings, when the owner hears of
// them, what each event does, and how records are enriched.

#include "classic-service/HID/WCDovezHIDRepository.hpp"

#include "classic-service/tests/HIDFixtures.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

using namespace ClassicPeerAgent;
using HIDFixtures::FakeSysfs;
using HIDFixtures::write;
using Record = WCDovezHIDRepository::Record;

namespace {

// The six bytes of the address that addKeyboard writes as aa:bb:cc:dd:ee:01. The repository's maps
// are keyed by these bytes, so a lookup does not depend on how a supply spells its address.
const WexBase::Data kKeyboard{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};

// A repository over a fake tree; the test sends the kernel's events.
struct RepositoryFixture {
    FakeSysfs sysfs;
    platform::dispatch::DispatchQueue queue{"HIDRepositoryTests"};
    // Filled when the repository subscribes through the events option. event() calls it directly,
    // so a test has to activate the repository first.
    KernelDeviceEventHandler send;
    std::atomic<int> followingsEnded{0};
    // Filled by deviceDataChanged and emptied by takeChanges on the queue. There is no lock, so
    // this relies on the repository telling its changes on that same queue.
    std::vector<std::string> changes;
    // Declared last, so it is destroyed first, while the queue, the counter and the list that its
    // callbacks reach through this still exist.
    std::shared_ptr<WCDovezHIDRepository> repository;

    RepositoryFixture() {
        std::filesystem::create_directories(sysfs.supplyRoot());
        // The events option takes the place of udev: it checks that only power_supply is asked for
        // and keeps the handler for event().
        repository = WCDovezHIDRepository::create({.supplyRoot = sysfs.supplyRoot(),
                                                   .events = [this](const auto& subsystems, KernelDeviceEventHandler handler)
                                                       -> std::optional<WexBase::Cancellable> {
                                                       EXPECT_EQ(subsystems, std::vector<std::string>{"power_supply"});
                                                       send = std::move(handler);
                                                       // Ending the following only counts; send stays set,
                                                       // which lets the stop test deliver an event that
                                                       // arrives too late.
                                                       return WexBase::Cancellable([this] { ++followingsEnded; });
                                                   },
                                                   .queue = queue});
        // Set before any activation, so the readings made while activating are recorded too.
        repository->deviceDataChanged = [this](const WCDovezHIDDeviceData& reading) { changes.push_back(reading.description()); };
    }

    void activate() {
        repository->activate();
        settle();
    }
    // The supply is named by its directory under the supply root, and the subsystem is fixed, so a
    // row has to vary only the action and the name.
    void event(const std::string& action, const std::string& supply) {
        send({"power_supply", action, supply});
        settle();
    }
    // An empty block run with sync returns after the blocks queued before it, so work that an
    // event or activation queued is finished by then.
    void settle() {
        queue.sync([] {});
    }
    // The tests call refresh and apply and read the maps through this, so they never run beside
    // the repository's own work on the queue.
    template <typename F>
    auto onQueue(F work) {
        return queue.sync(work);
    }
    // The exchange leaves an empty list behind, so each call returns only what was told since the
    // previous one.
    std::vector<std::string> takeChanges() {
        return onQueue([this] { return std::exchange(changes, {}); });
    }

    // The id reads bus 0005 (Bluetooth), vendor 004C, product 0267. With the defaults the reading
    // is described as B: 80 F: 3.
    void addKeyboard(const std::string& capacity = "80", const std::string& status = "Charging") {
        sysfs.add("0005:004C:0267.0001", "0005:0000004C:00000267", "Magic Keyboard", "aa:bb:cc:dd:ee:01", capacity, status);
    }
    // The last part of this path is also the supply name that events carry, so it has to match the
    // directory that FakeSysfs makes for the address.
    std::filesystem::path keyboardSupply() const { return sysfs.supplyRoot() / "hid-aa:bb:cc:dd:ee:01-battery"; }
};

} // namespace

TEST(WCDovezHIDRepository, ActivationReadsDovezSuppliesAndEventsTellOnlyChanges) {
    LogRecorder log("Server");
    RepositoryFixture fixture;
    fixture.onQueue([&] { fixture.repository->refresh(); }); // before activation: logged, nothing read
    fixture.addKeyboard();
    fixture.sysfs.add("0003:05AC:0265.0002", "0003:000005AC:00000265", "Magic Trackpad", "", "55");   // USB without an address
    fixture.sysfs.add("0018:05AC:0281.0003", "0018:000005AC:00000281", "Internal Keyboard", "", "70"); // internal
    // On the Bluetooth bus and with an address, but of vendor 046D: it gives neither a reading nor
    // a log line.
    fixture.sysfs.add("0005:046D:B023.0004", "0005:0000046D:0000B023", "Other Mouse", "aa:bb:cc:dd:ee:04", "40");
    // The vendor fits but the capacity is no integer, so each attempt to read this supply fails
    // and logs one line.
    fixture.sysfs.add("0005:004C:0269.0005", "0005:0000004C:00000269", "Magic Mouse", "aa:bb:cc:dd:ee:05", "n/a");
    EXPECT_TRUE(fixture.takeChanges().empty());

    fixture.activate();
    // One of the five supplies gives a reading. Charging shows as F: 3; the later Discharging step
    // shows F: 0.
    EXPECT_EQ(fixture.takeChanges(), std::vector<std::string>{"aa:bb:cc:dd:ee:01 T: Bluetooth P: Magic Keyboard B: 80 F: 3"});
    fixture.onQueue([&] {
        EXPECT_EQ(fixture.repository->dataByAddress().size(), 1u);
        EXPECT_EQ(fixture.repository->interestNotifications().at(kKeyboard), fixture.keyboardSupply());
    });
    const auto lines = log.lines();
    // One line each for the early refresh, the activation and the mouse with the broken capacity.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("Received refresh request, but matching dictionary is not available"), std::string::npos);
    EXPECT_NE(lines[1].find("Activate"), std::string::npos);
    EXPECT_NE(lines[2].find("HID device data parsing failed. Property read failed. Invalid value for property "
                            "\"BatteryPercent\". Expected \"integer\", got \"string\" instead."),
              std::string::npos);

    // Each event reads its supply again; only a different reading is told.
    const struct {
        const char* name;
        const char* capacity; // written before the event, when set
        const char* status;
        const char* action;
        std::vector<std::string> told;
    } steps[] = {
        {"unchanged", nullptr, nullptr, "change", {}},
        {"level", "79", nullptr, "change", {"aa:bb:cc:dd:ee:01 T: Bluetooth P: Magic Keyboard B: 79 F: 3"}},
        {"flags alone", nullptr, "Discharging", "change", {"aa:bb:cc:dd:ee:01 T: Bluetooth P: Magic Keyboard B: 79 F: 0"}},
        {"removal", nullptr, nullptr, "remove", {}},
        {"back unchanged", nullptr, nullptr, "add", {}},
        {"refresh sees a change without an event", "60", nullptr, nullptr,
         {"aa:bb:cc:dd:ee:01 T: Bluetooth P: Magic Keyboard B: 60 F: 0"}},
    };
    for (const auto& step : steps) {
        if (step.capacity) write(fixture.keyboardSupply() / "capacity", std::string(step.capacity) + "\n");
        if (step.status) write(fixture.keyboardSupply() / "status", std::string(step.status) + "\n");
        if (step.action) {
            fixture.event(step.action, "hid-aa:bb:cc:dd:ee:01-battery");
        } else {
            fixture.onQueue([&] { fixture.repository->refresh(); });
        }
        EXPECT_EQ(fixture.takeChanges(), step.told) << step.name;
        // Removal drops the followed supply but keeps the reading of 79 with flags 0. The next row
        // adds the supply back with the same values, and it tells nothing because the new reading
        // equals the kept one.
        if (std::string(step.name) == "removal") {
            fixture.onQueue([&] {
                EXPECT_FALSE(fixture.repository->interestNotifications().contains(kKeyboard));
                EXPECT_TRUE(fixture.repository->dataByAddress().contains(kKeyboard)) << "the reading stays";
            });
        }
    }
    // The add event took the supply up again after its removal.
    fixture.onQueue([&] { EXPECT_TRUE(fixture.repository->interestNotifications().contains(kKeyboard)); });

    // A second supply of the same address replaces the reading but follows nothing new;
    // events of other supplies and other subsystems' names are ignored.
    fixture.sysfs.add("0005:004C:0267.0006", "0005:0000004C:00000267", "Magic Keyboard B", "AA-BB-CC-DD-EE-01", "50");
    // The dashed upper-case spelling gives the same six bytes as the keyboard, so the reading of
    // 50 replaces the one of 60 under the same key and is described with the colon spelling.
    fixture.event("add", "hid-AA-BB-CC-DD-EE-01-battery");
    fixture.event("change", "BAT0");
    fixture.event("change", "hid-aa:bb:cc:dd:ee:04-battery");
    EXPECT_EQ(fixture.takeChanges(), std::vector<std::string>{"aa:bb:cc:dd:ee:01 T: Bluetooth P: Magic Keyboard B B: 50 F: 0"});
    // The reading now comes from the second supply, while the path followed is still that of the
    // first.
    fixture.onQueue([&] { EXPECT_EQ(fixture.repository->interestNotifications().at(kKeyboard), fixture.keyboardSupply()); });
    // Only the refresh read the broken mouse again; ignored supplies log nothing.
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST(WCDovezHIDRepository, ApplyEnrichesKeyboardsMiceAndTrackpadsLiveAndOthersFromTheHeldReading) {
    LogRecorder log("Server");
    RepositoryFixture fixture;
    fixture.addKeyboard("45", "Charging");
    fixture.activate();
    // Read now, not held: a live lookup sees it, the held reading does not.
    write(fixture.keyboardSupply() / "capacity", "60\n");

    // State 2 stands for a connected record here; the USB row sets 0 for one that is not
    // connected.
    const auto base = [] {
        Record record;
        record.address = kKeyboard;
        record.connectionState = 2;
        record.transportType = "Bluetooth";
        return record;
    }();
    // Percentages become fractions: a live 60 gives 0.60 and the held 45 gives 0.45. Live rows
    // also expect battery state 1 for the charging supply; rows using the held reading expect 0,
    // although that supply was charging too. The USB row needs both conditions, no level before
    // and no connection.
    const struct {
        const char* name;
        std::optional<std::string> category;
        std::optional<std::string> productName;
        double levelBefore;
        bool reporting;
        std::int64_t connectionState;
        double level;
        std::int64_t state;
        const char* transport;
    } cases[] = {
        {"keyboard category: live", "Keyboard", std::nullopt, 0.3, true, 2, 0.60, 1, "Bluetooth"},
        {"keyboard by product name: live", std::nullopt, "Some keyboard", 0.3, true, 2, 0.60, 1, "Bluetooth"},
        {"Unknown is a known category: held, level kept", "Unknown", "Some keyboard", 0.3, true, 2, 0.3, 0, "Bluetooth"},
        {"held reading fills an empty level", "Headphone", std::nullopt, 0, false, 2, 0.45, 0, "Bluetooth"},
        {"not reporting, not connected: USB", "Mouse", std::nullopt, 0, false, 0, 0.60, 1, "USB"},
    };
    // Every row starts from a fresh copy of base, so what apply wrote for one row cannot reach the
    // next.
    for (const auto& c : cases) {
        auto record = base;
        record.category = c.category;
        record.productName = c.productName;
        record.batteryLevelMain = c.levelBefore;
        record.isReportingBatteryPercent = c.levelBefore > 0;
        record.connectionState = c.connectionState;
        fixture.onQueue([&] { fixture.repository->apply(record); });
        EXPECT_DOUBLE_EQ(record.batteryLevelMain.value(), c.level) << c.name;
        EXPECT_EQ(record.isReportingBatteryPercent, c.level > 0) << c.name;
        EXPECT_EQ(record.batteryStateMain, c.state) << c.name;
        EXPECT_EQ(record.transportType, c.transport) << c.name;
        EXPECT_EQ(record.productName, "Magic Keyboard") << c.name;
        // Name and category come from the reading in every row, so even the records that came in
        // as Headphone and Mouse leave as Keyboard.
        EXPECT_EQ(record.category, "Keyboard") << c.name;
        EXPECT_EQ(record.categoryOrigin, WexFoundation::ClassicAccessoryCategoryOrigin::deviceMetadata) << c.name;
    }

    // A live reading of 0 keeps the transport; a product name without a
    // category word leaves category and origin alone.
    write(fixture.keyboardSupply() / "capacity", "0\n");
    fixture.sysfs.add("0005:004C:0269.0007", "0005:0000004C:00000269", "Magic Thing", "aa:bb:cc:dd:ee:07", "30");
    // The refresh makes the new supply a held reading. The record for it has the category Watch,
    // which is not looked up live, so without this step its level of 0.30 could not be found.
    fixture.onQueue([&] { fixture.repository->refresh(); });
    auto unplugged = base;
    unplugged.category = "Trackpad";
    // Not connected and not reporting, as in the USB row above, but the live level is now 0, so
    // the transport must stay Bluetooth.
    unplugged.connectionState = 0;
    auto thing = base;
    thing.address = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x07};
    thing.category = "Watch";
    fixture.onQueue([&] {
        fixture.repository->apply(unplugged);
        fixture.repository->apply(thing);
    });
    EXPECT_EQ(unplugged.transportType, "Bluetooth");
    EXPECT_FALSE(unplugged.isReportingBatteryPercent);
    EXPECT_EQ(thing.category, "Watch");
    EXPECT_EQ(thing.categoryOrigin, std::nullopt);
    EXPECT_DOUBLE_EQ(thing.batteryLevelMain.value(), 0.30);

    // A live category without a supply: one error line, the record unchanged.
    auto missing = base;
    missing.address = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    missing.category = "Mouse";
    // A full copy, so the comparison after apply covers every field that the record's equality
    // compares.
    const auto before = missing;
    fixture.onQueue([&] { fixture.repository->apply(missing); });
    EXPECT_EQ(missing, before);
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("Couldn't find live data for enriching device \"11:22:33:44:55:66\""), std::string::npos);
    // Only the USB row logs this line; the record whose live level was 0 must not add a second
    // one.
    EXPECT_EQ(std::ranges::count_if(lines, [](const auto& line) { return line.find("Assigning USB transport to aa:bb:cc:dd:ee:01 - <nil>.") != std::string::npos; }), 1);
}

TEST(WCDovezHIDRepository, StopEndsTheFollowingAndNothingIsReadAfterIt) {
    RepositoryFixture fixture;
    fixture.addKeyboard();
    fixture.activate();
    // Takes the change told by activation, so the empty list checked at the end speaks only of the
    // time after stop.
    ASSERT_EQ(fixture.takeChanges().size(), 1u);

    // Called from the test's own thread, and the following has already ended when it returns: the
    // count is checked without settling first.
    fixture.repository->stop();
    EXPECT_EQ(fixture.followingsEnded.load(), 1);
    // An event udev sent as its following ended, and a second activation,
    // read nothing and follow nothing anew.
    write(fixture.keyboardSupply() / "capacity", "30\n");
    // Taking the handler out leaves send empty, so a second subscription by the next activation
    // would show as send being set again.
    const auto lateEvent = std::exchange(fixture.send, nullptr);
    lateEvent({"power_supply", "change", fixture.keyboardSupply().filename().string()});
    fixture.activate();
    EXPECT_FALSE(fixture.send);
    EXPECT_TRUE(fixture.takeChanges().empty());
    // The file says 30 by now, but the held reading stays at 80 and can still be looked up after
    // stop.
    fixture.onQueue([&] { EXPECT_EQ(fixture.repository->dataByAddress().at(kKeyboard).batteryPercent, 80); });
}

TEST(WCDovezHIDRepository, ARepositoryWithoutItsQueueIsRefused) {
    FakeSysfs sysfs;
    // The queue is left out of the options, and create throws rather than hand back a repository
    // with no queue to work on.
    EXPECT_THROW(WCDovezHIDRepository::create({.supplyRoot = sysfs.supplyRoot()}), std::invalid_argument);
}
