/*
 * Checks the refresh of one chosen device over each connection type, against a scripted device
 * service and a scripted LE controller. Calls go through refreshSingle, whose result is awaited
 * with value() or cancelled, and the outcome is read back from counted service calls, LE fetches
 * and log lines. Those counts pile up during a test, so checks that follow earlier work compare
 * with a number taken beforehand. Tests of overlapping calls hold a scripted reply on a future,
 * wait until the call has arrived and then start the next one; that order makes the overlap
 * certain.
 */
#include "mobile-device-client/LE/MobileDeviceBLEData.hpp"
#include "mobile-device-client/tests/ControllerRefreshFixture.hpp"

#include <gtest/gtest.h>

#include <future>

namespace WexIMDClient::Testing {
namespace {

using Type = MobileDevice::ConnectionType;
using Target = MobileDevicesController::RefreshSingleTarget;

MobileDeviceBLEData reading(std::int64_t level) {
    MobileDeviceBLEData data;
    data.batteryLevel = level;
    return data;
}

// Scripts a successful info reply after the base set-up, so that device reads succeed unless a
// test installs something else.
class ControllerRefreshSingleTest : public ControllerRefreshTest {
protected:
    void SetUp() override {
        ControllerRefreshTest::SetUp();
        script("info", {recordedReply("paired-iphone-info")});
    }
    // Changes one flag on a copy of the current configuration and sets the whole back, so the
    // other settings keep their values.
    void setBluetoothEnabled(bool enabled) {
        auto changed = controller->configuration();
        changed.bluetoothEnabled = enabled;
        controller->setConfiguration(changed);
    }
    // The connection codes of the device reads so far.
    std::vector<std::string> infoConnections() {
        std::vector<std::string> codes;
        // The third argument of an info call is the connection code, "1" for a read over USB; at()
        // throws if a call has fewer than three.
        for (const auto& call : service->calls("info")) codes.push_back(call.arguments.at(2));
        return codes;
    }
};

TEST_F(ControllerRefreshSingleTest, EachRoadReadsTheDeviceAsTheCallerAsks) {
    // The listing count tells how the stub was found: 0 when the caller brings one or asks for LE,
    // 1 when the first listing has the device, 11 when it does not turn up or the listing keeps
    // failing. After those 11 the LE setting decides between one LE read and giving up. An
    // explicit LE request is served even with the setting off.
    const struct {
        const char* name;
        Target target;
        Type type;
        Reply listing; // the service's answer to every listing
        bool bluetoothEnabled;
        std::vector<std::string> infoConnections;
        std::size_t listings;
        std::size_t leReads;
        std::vector<std::string> lines;
    } cases[] = {
        {"stub listed over the network, read over USB", Target{MobileDevice::Stub{kRefreshPhoneUDID, Type::network}},
         Type::USB, listReply({}), false, {"1"}, 0, 0,
         {"Refresh single USB or network for 001A2B3C4D5E6F70", "⏱️ Finished refresh single for 001A2B3C4D5E6F70 in "}},
        {"UDID listed over the network, read over USB", Target{kRefreshPhoneUDID}, Type::USB,
         listReply({{kRefreshPhoneUDID, 2}}), false, {"1"}, 1, 0,
         {"Resolving stub for refresh single of device 001A2B3C4D5E6F70"}},
        {"never listed, LE off", Target{kRefreshPhoneUDID}, Type::USB, listReply({}), false, {}, 11, 0,
         {"No stub found for refresh single of 001A2B3C4D5E6F70 and BLE for mobile devices is disabled, bailing",
          "Refresh single (USB) failed for 001A2B3C4D5E6F70: "}},
        {"never listed, LE on", Target{kRefreshPhoneUDID}, Type::network, listReply({}), true, {}, 11, 1,
         {"No stub found for refresh single of 001A2B3C4D5E6F70, attempting BLE refresh",
          "BLE refresh succeeded for 001A2B3C4D5E6F70"}},
        {"listing failing, LE off", Target{kRefreshPhoneUDID}, Type::network, errorReply("ListDomain", 9), false, {},
         11, 0,
         {"No stub found for refresh single of 001A2B3C4D5E6F70 and BLE for mobile devices is disabled, bailing",
          "Refresh single (Network) failed for 001A2B3C4D5E6F70: ListDomain (9)"}},
        {"listing failing, LE on", Target{kRefreshPhoneUDID}, Type::USB, errorReply("ListDomain", 9), true, {}, 11, 1,
         {"No stub found for refresh single of 001A2B3C4D5E6F70, attempting BLE refresh"}},
        {"LE with LE off", Target{kRefreshPhoneUDID}, Type::bluetoothLE, listReply({}), false, {}, 0, 1,
         {"Refresh single BLE for 001A2B3C4D5E6F70", "BLE refresh succeeded for 001A2B3C4D5E6F70"}},
    };
    insert(sampleDevice(kRefreshPhoneUDID));
    ble->respond = [](const ScriptedBLEController::Fetch&) { return reading(70); };
    for (const auto& c : cases) {
        const auto listings = service->count("list");
        const auto infos = service->count("info");
        const auto leReads = ble->fetches().size();
        const auto lines = log.lines().size();
        script("list", {c.listing});
        setBluetoothEnabled(c.bluetoothEnabled);

        // value() has to return normally in the failing cases too: a failed single refresh is
        // logged, not thrown.
        controller->refreshSingle(c.target, c.type, false).value();

        auto connections = infoConnections();
        // Cuts off the codes of earlier cases. In the second case the list is {"1", "1"} and infos
        // is 1, which leaves {"1"}.
        connections.erase(connections.begin(), connections.begin() + static_cast<std::ptrdiff_t>(infos));
        EXPECT_EQ(connections, c.infoConnections) << c.name;
        EXPECT_EQ(service->count("list") - listings, c.listings) << c.name;
        EXPECT_EQ(ble->fetches().size() - leReads, c.leReads) << c.name;
        const auto logged = log.lines();
        for (const auto& line : c.lines) {
            // The search starts behind the earlier cases' lines, because both cases that bail out
            // with LE off expect the same text and the first would otherwise satisfy the second.
            EXPECT_TRUE(std::any_of(logged.begin() + static_cast<std::ptrdiff_t>(lines), logged.end(),
                                    [&](const std::string& text) { return text.find(line) != std::string::npos; }))
                << c.name << ": " << line;
        }
    }
}

TEST_F(ControllerRefreshSingleTest, AnInvalidStoredAddressEndsTheLEFallbackWithoutChanges) {
    auto blueprint = sampleDevice(kRefreshPadUDID, "Pad");
    // Two groups are too few for a Bluetooth address, so the fallback has to stop at the address
    // itself.
    blueprint.address = "12:34";
    // Stored but not inserted, so the last check can tell that a failed fallback adds no device.
    state->storeBlueprint(blueprint);
    setBluetoothEnabled(true);
    controller->refreshSingle(Target{kRefreshPadUDID}, Type::USB, false).value();
    EXPECT_TRUE(log.contains("BLE refresh failed for 0011223344556677: "));
    EXPECT_TRUE(log.contains("Refresh single (USB) failed for 0011223344556677: "));
    EXPECT_TRUE(ble->fetches().empty());
    EXPECT_TRUE(devices().empty());
}

// A second call while the first runs gets the running refresh, whatever it
// asks for; a cancelled one is replaced, and its end leaves its successor's
// entry in place so a third call still joins the successor.
TEST_F(ControllerRefreshSingleTest, CallsJoinTheRunningRefreshAndACancelledOneNeverDropsItsSuccessor) {
    insert(sampleDevice(kRefreshPhoneUDID));
    std::promise<void> releaseLE;
    std::shared_future<void> leReleased = releaseLE.get_future().share();
    // The LE read stays open until releaseLE is set, which keeps the first refresh running as long
    // as the test needs it.
    ble->respond = [&](const ScriptedBLEController::Fetch&) {
        leReleased.wait();
        return reading(50);
    };
    const auto listings = service->count("list");
    auto first = controller->refreshSingle(Target{kRefreshPhoneUDID}, Type::bluetoothLE, false);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return ble->fetches().size() == 1; }));
    (void)controller->refreshSingle(Target{MobileDevice::Stub{kRefreshPhoneUDID, Type::USB}}, Type::USB, true);
    // The joining call brought a USB stub and could have gone straight to an info read; a sum of 0
    // shows that it had started neither a listing nor a read.
    EXPECT_EQ(service->count("list") - listings + service->count("info"), 0u);

    first.cancel();
    std::promise<void> releaseInfo;
    std::shared_future<void> infoReleased = releaseInfo.get_future().share();
    // Info reads are held as well from here, so the successor is still running when the cancelled
    // refresh ends.
    service->respond = [&](const ScriptedCall& call) {
        if (call.kind == "info") infoReleased.wait();
        return answer(call);
    };
    script("list", {listReply({{kRefreshPhoneUDID, 1}})});
    auto second = controller->refreshSingle(Target{kRefreshPhoneUDID}, Type::USB, false);
    // The successor must be inside its read before the cancelled refresh is let go, or there would
    // be no running successor whose entry could be lost.
    ASSERT_TRUE(service->waitForCalls("info", 1));
    releaseLE.set_value();
    first.value();
    auto third = controller->refreshSingle(Target{kRefreshPhoneUDID}, Type::network, false);
    releaseInfo.set_value();
    second.value();
    third.value();

    EXPECT_EQ(ble->fetches().size(), 1u);
    // One listing and one USB read in total: a third call that had not joined would have added its
    // own, over the network.
    EXPECT_EQ(service->count("list") - listings, 1u);
    EXPECT_EQ(infoConnections(), std::vector<std::string>{"1"});
    EXPECT_EQ(log.count("Refresh single USB or network for"), 1u);
}

TEST_F(ControllerRefreshSingleTest, AWatchWhoseParentIsOnlyStoredIsReadThroughTheStoredParent) {
    // The parent is only a stored blueprint while the Watch is a known device, so the parent's
    // UDID has to come from the store.
    state->storeBlueprint(sampleDevice(kRefreshPhoneUDID));
    insert(watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID));
    controller->refreshSingle(Target{kRefreshWatchUDID}, Type::companion, true).value();
    const auto reads = service->calls("companions");
    // The read is retried when it fails; every attempt goes through the parent.
    ASSERT_FALSE(reads.empty());
    for (const auto& read : reads) EXPECT_EQ(read.arguments.front(), kRefreshPhoneUDID);
    EXPECT_TRUE(log.contains("Refresh single companion request accepted for 0A0B0C0D0E0F1011"));

    // Neither the Watch nor its parent known: nothing is asked.
    controller->refreshSingle(Target{kRefreshSecondWatchUDID}, Type::companion, true).value();
    EXPECT_TRUE(log.contains("Refresh single companion failed for 0F0E0D0C0B0A0908: "));
    EXPECT_EQ(service->count("companions"), reads.size());
}

// A Watch's request while a pass of its parent runs is queued behind that
// pass; the caller's wait ends with the running pass, before its own request
// has been served.
TEST_F(ControllerRefreshSingleTest, ACompanionRequestQueuedBehindARunningPassEndsWithThatPass) {
    insert(sampleDevice(kRefreshPhoneUDID));
    insert(watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID));
    insert(watchDevice(kRefreshSecondWatchUDID, kRefreshPhoneUDID));
    std::promise<void> releaseFirst;
    std::promise<void> releaseSecond;
    const std::shared_future<void> firstReleased = releaseFirst.get_future().share();
    const std::shared_future<void> secondReleased = releaseSecond.get_future().share();
    std::atomic<int> reads{0};
    service->respond = [&](const ScriptedCall& call) {
        // Other kinds are answered at once. The first companion read waits for one gate and later
        // reads for the other, so the test can let them through separately.
        if (call.kind != "companions") return answer(call);
        (++reads == 1 ? firstReleased : secondReleased).wait();
        return okReply({{"Devices", WexBase::Value(WexBase::Value::Array{})}});
    };
    auto running = controller->refreshSingle(Target{kRefreshWatchUDID}, Type::companion, true);
    // The parent's pass must already be reading when the second Watch asks; otherwise both
    // requests could land in the same pass.
    ASSERT_TRUE(service->waitForCalls("companions", 1));
    auto queued = controller->refreshSingle(Target{kRefreshSecondWatchUDID}, Type::companion, true);
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] { return controller->refreshTaskCoordinator()->snapshotForTesting().pendingCompanionRequests.size() == 1; }));
    EXPECT_FALSE(log.contains("Refresh single companion request accepted"));

    releaseFirst.set_value();
    running.value();
    queued.value(); // while its own read still waits
    EXPECT_TRUE(log.contains("Refresh single companion request accepted for 0A0B0C0D0E0F1011"));
    EXPECT_TRUE(log.contains("Refresh single companion request accepted for 0F0E0D0C0B0A0908"));
    ASSERT_TRUE(service->waitForCalls("companions", 2));
    EXPECT_EQ(service->calls("companions").at(1).arguments,
              (std::vector<std::string>{kRefreshPhoneUDID, "1", kRefreshSecondWatchUDID}));
    releaseSecond.set_value();
    // The responder refers to this test's local futures and counter, so the coordinator must be
    // idle before they go out of scope.
    EXPECT_TRUE(waitForIdleCoordinator());
}

TEST_F(ControllerRefreshSingleTest, AfterInvalidationOnlyTheNonCompanionRoadsSayTheyIgnoreTheCall) {
    insert(watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID));
    const auto listings = service->count("list");
    mainQueue.sync([&] { controller->invalidate(); });
    // All four calls return normally, but the companion type does so without the line, hence 3
    // matches for 4 calls.
    for (const auto type : {Type::USB, Type::network, Type::bluetoothLE, Type::companion}) {
        controller->refreshSingle(Target{kRefreshWatchUDID}, type, false).value();
    }
    EXPECT_EQ(log.count("Ignoring refreshSingle invoked on invalidated controller."), 3u);
    EXPECT_FALSE(log.contains("Refresh single companion"));
    EXPECT_EQ(service->count("list") - listings + service->count("companions"), 0u);
    EXPECT_TRUE(ble->fetches().empty());
}

} // namespace
} // namespace WexIMDClient::Testing
