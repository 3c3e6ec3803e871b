/*
 * Builds an activated controller whose outside inputs a test can change. A service request goes to
 * answer(), which picks a reply from the map that script() fills, while the registry, state and LE
 * reader stay in the fixture so a test can prepare and inspect them. SetUp completes a first pass
 * on an empty device list, so each test begins with no discovery running, then scripts replies or
 * inserts devices and starts its own refresh. The destructor invalidates the controller and waits
 * for its tasks before the members they use go away.
 */
#pragma once

// The fixture of the refresh tests: an activated controller on a main queue
// of its own, whose service replies, wall clock, registry, Wi-Fi identity,
// power supplies, wake transport and LE reads a test scripts. Retry pauses pass at once (a pump moves the manual clock).

#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "mobile-device-client/tests/ControllerTestSupport.hpp"
#include "mobile-device-client/tests/ScriptedBLEController.hpp"
#include "mobile-device-client/tests/ScriptedServiceClient.hpp"
#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/power/HostPower.hpp"
#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace WexIMDClient::Testing {

inline constexpr const char* kRefreshPhoneUDID = "00008030-001A2B3C4D5E6F70";
inline constexpr const char* kRefreshPadUDID = "00008027-0011223344556677";
inline constexpr const char* kRefreshWatchUDID = "00008301-0A0B0C0D0E0F1011";
inline constexpr const char* kRefreshSecondWatchUDID = "00008301-0F0E0D0C0B0A0908";
inline constexpr const char* kRefreshHostBuddy = "HOST-BUDDY-0001";
inline constexpr double kRefreshStart = 7.0e8; // the wall clock's first reading

// A reply the real server tool printed (tests/fixtures).
inline Reply recordedReply(const std::string& name) {
    std::ifstream stream(std::filesystem::path(WEXLO_TEST_FIXTURES) / (name + ".xml"), std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    const auto reply = WexIMD::IMDParsePropertyList(text.str());
    if (!reply || !reply->dictionaryValue()) throw std::runtime_error("unreadable fixture " + name);
    return *reply->dictionaryValue();
}

// A device-list reply: (UDID, connection code) in order.
inline Reply listReply(const std::vector<std::pair<std::string, std::int64_t>>& items) {
    WexBase::Value::Array devices;
    for (const auto& [udid, code] : items) {
        devices.push_back(WexBase::Value(ReplyDictionary{{"UDID", udid}, {"Connection", code}}));
    }
    return okReply({{"Devices", WexBase::Value(std::move(devices))}});
}

inline MobileDevice::Battery storedBattery(double level, bool charging = false, bool pluggedIn = false) {
    return MobileDevice::Battery{.level = level, .charging = charging, .pluggedIn = pluggedIn};
}

// Without a level the battery is cleared, whatever sampleDevice filled in, so the Watch counts as
// known but not yet read.
inline MobileDevice watchDevice(const std::string& udid, const std::string& parent,
                                std::optional<MobileDevice::Battery> level = std::nullopt) {
    auto watch = sampleDevice(udid, "Watch");
    watch.deviceClass = WexFoundation::MobileDeviceClass::Watch();
    watch.connectionType = MobileDevice::ConnectionType::companion;
    watch.companionParentUDID = parent;
    watch.battery = level;
    return watch;
}

class ControllerRefreshTest : public ::testing::Test {
protected:
    ControllerRefreshTest() {
        // The folder has to exist before setMains writes into it, because an output file stream
        // does not create folders and would fail without a word.
        std::filesystem::create_directories(power.path() / "AC");
        setMains(false);
        MobileDevicesController::Options options;
        // The same client is handed out each time, so what a test scripts or counts covers the
        // client from construction as well as the one from activation.
        options.makeClient = [this] { return std::static_pointer_cast<MobileDeviceServiceClient>(service); };
        options.state = state;
        options.probeLocalNetwork = [] {};
        options.clock = clock;
        // The time is read afresh on each call, so a later advanceWall reaches the running
        // controller.
        options.wallClock = [this] { return WexBase::Date{wall.load()}; };
        options.registry = [this] { return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry); };
        options.wirelessConnection = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{
            .defaults = iTunes.get(), .systemBUID = [] { return std::optional<std::string>(kRefreshHostBuddy); }, .clock = &clock});
        options.hostPower = hostPower;
        options.bleController = ble;
        controller = MobileDevicesController::make(std::move(options));
    }

    // Activates with an empty device list and waits for the first (wake) pass to end.
    void SetUp() override {
        service->respond = [this](const ScriptedCall& call) { return answer(call); };
        mainQueue.sync([&] { controller->activate(configuration); });
        ASSERT_TRUE(log.waitForCount("Processing refresh with 0 device stubs", 1));
        // The log line appears while the pass is still running. Waiting for the discovery task to
        // end keeps a test's own refresh from joining this first pass and missing its scripted
        // replies.
        ASSERT_TRUE(WexTesting::waitUntil([&] {
            return !controller->refreshTaskCoordinator()->snapshotForTesting().hasDiscoveryTask;
        }));
    }

    // Waits up to about 20 seconds, 4000 steps of 5 ms, for tasks that still hold the controller,
    // since they call into the service and other members of this fixture.
    ~ControllerRefreshTest() override {
        mainQueue.sync([&] { controller->invalidate(); });
        for (int attempt = 0; attempt < 4000 && controller.use_count() > 1; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(controller.use_count(), 1);
        controller.reset();
    }

    // The scripted service: per kind, else per "kind udid"; unscripted
    // requests fail with code 1.
    Reply answer(const ScriptedCall& call) {
        // The service may be asked from other threads while a test scripts, so lookup and removal
        // happen under the same lock that script() takes.
        const std::lock_guard lock(mutex);
        const auto key = call.kind + (call.arguments.empty() ? "" : " " + call.arguments.front());
        if (const auto found = replies.find(key); found != replies.end()) return next(found->second);
        if (const auto found = replies.find(call.kind); found != replies.end()) return next(found->second);
        if (call.kind == "list") return listReply({});
        if (call.kind == "wifi" || call.kind == "buddy") return okReply({});
        return errorReply("Test", 1, "unscripted");
    }
    // The queue of replies under a key gives its first one until one is left.
    static Reply next(std::vector<Reply>& queue) {
        auto reply = queue.front();
        if (queue.size() > 1) queue.erase(queue.begin());
        return reply;
    }
    // Replaces whatever was left under the key and does not append to it. At least one answer must
    // be given.
    void script(const std::string& key, std::vector<Reply> answers) {
        const std::lock_guard lock(mutex);
        replies[key] = std::move(answers);
    }

    // Mimics the kernel's layout of one folder per supply. Each temporary stream closes at the end
    // of its statement, so both files are complete when this returns.
    void setMains(bool online) {
        std::ofstream(power.path() / "AC" / "type") << "Mains\n";
        std::ofstream(power.path() / "AC" / "online") << (online ? "1\n" : "0\n");
    }
    // Moves the wall clock alone; the manual clock for pauses is separate. Reading and storing are
    // two steps, so call it from one thread at a time.
    void advanceWall(double seconds) { wall = wall.load() + seconds; }
    WexBase::Date wallNow() const { return WexBase::Date{wall.load()}; }

    template <class F>
    auto onMain(F&& work) {
        return mainQueue.sync(std::forward<F>(work));
    }
    // Returns a copy taken on the main queue, so a test can compare it at leisure while the
    // controller moves on.
    MobileDevicesController::Devices devices() {
        return onMain([&] { return controller->devices(); });
    }
    void insert(const MobileDevice& device) {
        onMain([&] { controller->upsertDevice(device); });
    }
    // Empty when no battery refresh is recorded for the device, which tests can tell apart from an
    // old date.
    std::optional<WexBase::Date> batteryDate(const std::string& udid) {
        const auto dates = state->lastBatteryRefreshDateByUDID();
        const auto found = dates.find(udid);
        return found == dates.end() ? std::nullopt : std::optional(found->second);
    }
    std::size_t errorCount(const std::string& udid) {
        const auto history = state->errorHistoryByUDID();
        const auto found = history.find(udid);
        return found == history.end() ? 0 : found->second.size();
    }
    // Waits until the coordinator runs no LE read and no companion pass.
    bool waitForIdleCoordinator() {
        return WexTesting::waitUntil([&] {
            const auto tasks = controller->refreshTaskCoordinator()->snapshotForTesting();
            return tasks.bleDeviceIDs.empty() && tasks.companionRequests.empty() &&
                   tasks.pendingCompanionRequests.empty();
        });
    }

    CapturedMobileDeviceLog log;
    PrivateMainQueue privateMain;
    platform::dispatch::DispatchQueue& mainQueue = privateMain.queue;
    platform::dispatch::ManualClock clock;
    // Keeps the manual clock moving in the background, so a retry pause ends without a test
    // advancing time itself.
    ClockPump pump{clock};
    std::atomic<double> wall{kRefreshStart};
    WexTesting::TemporaryFolder folder;
    WexTesting::TemporaryFolder power;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("group.test", folder.path());
    std::shared_ptr<platform::defaults::Defaults> iTunes =
        platform::defaults::Defaults::open(IMDWirelessConnection::kDefaultsSuiteName, folder.path());
    FakeKeychain keychain;
    // Built from defaults and keychain, so it must stay declared after both. The fixture keeps its
    // own reference to read dates and errors directly.
    std::shared_ptr<MobileDevicesControllerState> state =
        std::make_shared<MobileDevicesControllerState>(*defaults, "TEAM.group.test", keychain.access());
    // The kernel's supplies under `power` alone; a test may switch to the bus.
    std::shared_ptr<platform::power::HostPowerOptions> hostPower = std::make_shared<platform::power::HostPowerOptions>(
        platform::power::HostPowerOptions{.powerSupplyRoot = power.path(), .useSystemBus = false});
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    std::shared_ptr<ScriptedServiceClient> service = std::make_shared<ScriptedServiceClient>(&clock);
    // The LE reader: unscripted reads fail.
    std::shared_ptr<ScriptedBLEController> ble = std::make_shared<ScriptedBLEController>();
    // The default tuning; the background activity never fires during a test.
    MobileDevicesControllerConfiguration configuration =
        MobileDevicesControllerConfiguration::defaultValue().updated([](auto& c) { c.backgroundTaskInterval = 86400; });
    // Guards replies, which the service's requests and the test's thread both use.
    std::mutex mutex;
    std::map<std::string, std::vector<Reply>> replies;
    std::shared_ptr<MobileDevicesController> controller;
};

} // namespace WexIMDClient::Testing
