// The classic manager integration: the list it keeps, the address lookup,
// the events of a device's life in order, and the coalesced refresh when
// BlueZ adds devices (a fake bluetoothd on a private bus).

#include "classic-service/Integration/WexloCBClassicManagerIntegration.hpp"
#include "classic-service/tests/AggregatorFixtures.hpp"
#include "classic-service/tests/PeerFixtures.hpp"

#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/bluetooth/classic/MemoryClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

using namespace ClassicPeerAgent;
using namespace ClassicPeerAgentTesting;
using Record = WexClassic::BluetoothClassicDeviceData;
using WexTesting::BluezFake;

namespace {

// One handler call. The record is stored by value, so it still shows the device as it was at that
// call; for a change it is the new record.
struct IntegrationEvent {
    std::string kind;
    Record device;
};

// An integration over `backend` whose aggregator has scripted sources, with
// every handler recording into `events` and the main queue on `mainClock`.
struct IntegrationHarness {
    // Members are set up in declaration order: the main queue is already replaced when the
    // integration is created, and preferences takes the backend member, since the parameter has
    // been moved from.
    explicit IntegrationHarness(std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> peers)
        : backend(std::move(peers)), preferences(backend) {
        // The options carry a plain pointer to preferences, so the harness has to outlive the
        // integration; the destructor waits for that.
        auto options = Options{.backend = backend,
                               .diagnostics = std::make_shared<ClassicPairingStateDiagnostics>(),
                               .preferences = &preferences,
                               .aggregator = sources.options()};
        integration = WexloCBClassicManagerIntegration::create(std::move(options));
        // Builds a handler that records under a fixed name. It captures the harness, which is why
        // the destructor clears the handlers before anything else.
        auto note = [this](const char* kind) {
            return [this, kind](const Record& device) { events.push({kind, device}); };
        };
        integration->setHandlers({.deviceConnected = note("connected"),
                                  .deviceDisconnected = note("disconnected"),
                                  .devicePaired = note("paired"),
                                  .deviceUnpaired = note("unpaired"),
                                  .deviceFound = note("found"),
                                  .deviceChanged = [this](const Record&, const Record& now) { events.push({"changed", now}); },
                                  .deviceLost = note("lost")});
    }

    // Work still queued when a test ends (an unpaired peer's handler, an
    // announcement) finds no handler, so nothing writes into a gone harness.
    // The integration's own queue may still hold it for a call of the peer
    // stack (an unpaired peer asks for a refresh); the harness waits until
    // the integration is gone, so no merge starts after the sources are.
    ~IntegrationHarness() {
        integration->setHandlers({});
        // Resetting the pointer gives up only the harness's own share. The weak pointer shows when
        // blocks that still hold the integration have let go of theirs.
        const std::weak_ptr<WexloCBClassicManagerIntegration> gone = integration;
        integration.reset();
        // Real time, because mainClock moves only when a test advances it. The limit turns a
        // reference that is never released into a failed expectation instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!gone.expired() && std::chrono::steady_clock::now() < deadline) {
            settle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(gone.expired()) << "the integration outlived its harness";
        settle();
    }

    using Options = WexloCBClassicManagerIntegrationOptions;

    // Runs what the aggregator's queue and the main queue hold.
    void settle() {
        // Work hops between the two queues, so one pass could leave a block that the main queue
        // sent back to the aggregator. Three rounds cover such hops. The manual clock is not
        // moved, so delayed work stays pending.
        for (int round = 0; round < 3; ++round) {
            sources.queue.sync([] {});
            main->sync([] {});
        }
    }
    // Used in failure messages. Changes carry the connection state, as in "changed state 2", so
    // two of them can be told apart.
    std::vector<std::string> kinds() {
        std::vector<std::string> result;
        for (const auto& event : events.values()) {
            result.push_back(event.kind == "changed" ? "changed state " + std::to_string(event.device.connectionState)
                                                     : event.kind);
        }
        return result;
    }

    // Declared before main, whose options keep its address; it therefore also outlives the queue.
    platform::dispatch::ManualClock mainClock;
    std::shared_ptr<platform::dispatch::DispatchQueue> main =
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &mainClock});
    // Puts main in place as the shared main queue for as long as the harness lives. It has to come
    // before the integration, or code that fetches the main queue would get another one and miss
    // mainClock.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(main);
    // Comes before sources, which is built on it.
    platform::dispatch::DispatchQueue aggregatorQueue{"ClassicDeviceData"};
    ScriptedAggregatorSources sources{aggregatorQueue, nullptr};
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend;
    WCBluetoothPreferencesManager preferences;
    WexTesting::Inbox<IntegrationEvent> events;
    std::shared_ptr<WexloCBClassicManagerIntegration> integration;
};

} // namespace

TEST(WexloCBClassicManagerIntegration, AddressesComeFromTheListIgnoringCaseElseFromThePreferences) {
    auto backend = std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    const auto headset = classicPeer("40:00:00:00:00:01");
    backend->add(headset);
    IntegrationHarness harness(backend);
    const auto identifier = *harness.preferences.identifierForPeripheralWithAddress("40:00:00:00:00:01");

    EXPECT_TRUE(harness.integration->allDevices().empty());
    EXPECT_EQ(harness.integration->address(identifier)->stringRepresentation(), "40:00:00:00:00:01")
        << "before the first merge, from the preferences";
    EXPECT_EQ(harness.integration->address("6B1F0A0E-0000-0000-0000-000000000000"), std::nullopt);

    // The merge passes through the queues, so allDevices is checked only after settling.
    harness.integration->refreshImmediately();
    harness.settle();
    ASSERT_EQ(harness.integration->allDevices().size(), 1u);
    auto lower = identifier;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char may hold.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // No settle follows, so the list still holds the merged device. With the peer gone from the
    // backend, the lookup by the lower-case identifier can succeed only through that list and only
    // if case is ignored.
    backend->removePeer(headset.path); // the preferences can no longer know it
    EXPECT_EQ(harness.integration->address(lower)->stringRepresentation(), "40:00:00:00:00:01");
}

TEST(WexloCBClassicManagerIntegration, WrapperCallsBeforeActivationReachTheAggregator) {
    auto backend = std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
    auto headset = classicPeer("40:00:00:00:00:01");
    backend->add(headset);
    // The integration is never activated in this test; the events below arrive although activate
    // was not called.
    IntegrationHarness harness(backend);
    backend->change(headset.path, [](platform::bluetooth::BluezDevice& device) { device.connected = true; });
    auto kinds = [](const std::vector<IntegrationEvent>& events) {
        // A multiset compares which events came and how often, but not their order.
        std::multiset<std::string> result;
        for (const auto& event : events) result.insert(event.kind);
        return result;
    };
    // The connected handler and the aggregator's found event are not ordered against each other.
    EXPECT_EQ(kinds(harness.events.waitFor(2)), (std::multiset<std::string>{"connected", "found"}));
    backend->change(headset.path, [](platform::bluetooth::BluezDevice& device) { device.alias = "Desk"; });
    const auto events = harness.events.waitFor(3);
    // Guards the index below in case fewer events arrived.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, "changed") << "an attribute change reaches the handlers only as the aggregator's change";
    EXPECT_EQ(events[2].device.name, "Desk");
}

namespace {

// Runs the harness on the real BlueZ backend against a fake daemon, with the main queue still on
// the manual clock. The bus works in real time, so tests wait for it, while refresh delays pass
// only when the clock is advanced.
class IntegrationOnBluez : public ::testing::Test {
protected:
    void SetUp() override {
        fake.addAdapter();
        bluez = platform::bluetooth::BluezObjectManager::connect();
        // The object manager must have caught up with the fake's adapter before the backend and
        // the integration are built on it.
        ASSERT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(10)));
        harness = std::make_unique<IntegrationHarness>(
            std::make_shared<platform::bluetooth::classic::BluezClassicPeerBackend>(bluez));
    }

    // Adds a device, waits until the integration has heard of it and the
    // main queue has taken the refresh request.
    void addDevice(int index) {
        // An address is 17 characters, and the last place holds the terminator. The index becomes
        // the last byte in hexadecimal, so 10 gives 50:00:00:00:00:0A.
        char address[18];
        std::snprintf(address, sizeof address, "50:00:00:00:00:%02X", index);
        fake.addDevice(address, "Device");
        ASSERT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(10)));
        harness->main->sync([] {});
    }
    // Counts whole lines equal to the refresh message since the fixture was made, so the refresh
    // of activation is included and tests expect one more than the refreshes they cause.
    int refreshes() {
        int count = 0;
        for (const auto& line : log.lines()) count += line == "refreshImmediately()" ? 1 : 0;
        return count;
    }

    // Destroyed in reverse order: the harness goes before the object manager and the fake bus it
    // works on. The log exists before SetUp runs, so it sees the harness from its start.
    BluezFake fake;
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
    std::unique_ptr<IntegrationHarness> harness;
    WexTesting::LogLines log;
};

} // namespace

// Devices are added at 0, 30 and so on up to 270 ms, each one restarting the wait of 500 ms.
TEST_F(IntegrationOnBluez, ABurstOfAddedDevicesGivesOneRefreshHalfASecondAfterItsLast) {
    harness->integration->activate();
    harness->settle();
    ASSERT_EQ(refreshes(), 1) << "activation refreshes at once";
    for (int i = 0; i < 10; ++i) {
        addDevice(i);
        harness->mainClock.advance(std::chrono::milliseconds(30));
    }
    // The loop already moved the clock 30 ms past the last device, so these 469 ms end at 499 ms
    // after it, one short of the refresh.
    harness->mainClock.advance(std::chrono::milliseconds(500 - 30 - 1));
    harness->settle();
    EXPECT_EQ(refreshes(), 1);
    harness->mainClock.advance(std::chrono::milliseconds(1));
    harness->settle();
    EXPECT_EQ(refreshes(), 2);
}

// A gap of 400 ms never leaves the 500 ms of quiet that a refresh waits for, so only the upper
// limit of 5000 ms, counted from the first device, can bring one.
TEST_F(IntegrationOnBluez, DevicesAddedEvery400MillisecondsStillRefreshWithinFiveSeconds) {
    harness->integration->activate();
    harness->settle();
    std::optional<int> firstRefreshAt; // ms after the first added device
    for (int i = 0; i < 16; ++i) {
        addDevice(i);
        // Steps of 100 ms, with a settle after each, show at which step the refresh came. The
        // thirteenth device is added at 4800 ms and the second step after it gives 12 * 400 + 2 *
        // 100 = 5000. Sixteen devices would last 6400 ms, enough to pass the limit.
        for (int step = 0; step < 4 && !firstRefreshAt; ++step) {
            harness->mainClock.advance(std::chrono::milliseconds(100));
            harness->settle();
            // More than one, since activation has already logged the first refresh.
            if (refreshes() > 1) firstRefreshAt = i * 400 + (step + 1) * 100;
        }
        if (firstRefreshAt) break;
    }
    ASSERT_TRUE(firstRefreshAt);
    EXPECT_EQ(*firstRefreshAt, 5000);
}

TEST_F(IntegrationOnBluez, ADeviceConnectingDisconnectingAndUnpairedGivesItsEventsInOrder) {
    const auto path = fake.addDevice("40:00:00:00:00:01", "Buds");
    fake.update(path, "org.bluez.Device1",
                {{"Paired", sdbus::Variant(true)}, {"Class", sdbus::Variant(std::uint32_t{0x240404})},
                 {"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))}});
    ASSERT_TRUE(bluez->waitUntilCurrent(std::chrono::seconds(10)));
    harness->integration->activate();
    // Pairing is heard from the wrapper, which follows the stack from its start.
    ASSERT_EQ(harness->events.waitFor(2).size(), 2u) << testing::PrintToString(harness->kinds());

    // The counts passed to waitFor are totals. Each step adds two events, one from the connection
    // handlers and one from the aggregator, and waiting for both keeps a step from running into
    // the next.
    fake.connectDevice("40:00:00:00:00:01");
    ASSERT_EQ(harness->events.waitFor(4).size(), 4u) << testing::PrintToString(harness->kinds());
    fake.disconnectDevice("40:00:00:00:00:01");
    ASSERT_EQ(harness->events.waitFor(6).size(), 6u) << testing::PrintToString(harness->kinds());
    fake.removeDevice(path);
    ASSERT_EQ(harness->events.waitFor(8).size(), 8u) << testing::PrintToString(harness->kinds());
    // Lets any surplus event arrive before the list is read, so that it would break the
    // comparisons below.
    harness->settle();
    const auto events = harness->events.values();

    // Connection handlers and the aggregator's changes are two orders of
    // their own; each must hold.
    std::vector<std::string> handlers;
    std::vector<std::string> merged;
    for (const auto& event : events) {
        if (event.kind == "changed") {
            merged.push_back("changed state " + std::to_string(event.device.connectionState));
        } else if (event.kind == "found" || event.kind == "lost") {
            merged.push_back(event.kind);
        } else {
            handlers.push_back(event.kind);
        }
    }
    EXPECT_EQ(handlers, (std::vector<std::string>{"paired", "connected", "disconnected", "unpaired"}));
    EXPECT_EQ(merged, (std::vector<std::string>{"found", "changed state 2", "changed state 0", "lost"}));
    EXPECT_TRUE(harness->integration->allDevices().empty());
}
