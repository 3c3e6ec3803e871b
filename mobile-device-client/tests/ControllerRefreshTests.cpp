// The refresh entry, the full and battery refresh and the Wi-Fi enabling of
// the mobile devices controller, against scripted and recorded service replies.

#include "mobile-device-client/tests/ControllerRefreshFixture.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Network/ModernWakeOnLAN.hpp"
#include "testing/DBusMock.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <latch>

namespace WexIMDClient {
namespace {

using namespace Testing;
using Type = MobileDevice::ConnectionType;

// The name gives the default only: the type argument replaces whatever connection the sample
// device had.
MobileDevice usbPhone(const std::string& udid = kRefreshPhoneUDID, Type type = Type::USB) {
    auto device = sampleDevice(udid);
    device.connectionType = type;
    return device;
}

// MARK: - Refresh entry

TEST_F(ControllerRefreshTest, ThePassChoosesAFullOrABatteryRefresh) {
    // A full refresh is chosen when forced, when no device is known, or when the last one is at
    // least the interval ago: 120 seconds against an interval of 120 already counts, 10 seconds
    // does not. The expected line also tells which of these reasons was logged.
    const struct {
        const char* name;
        std::optional<double> lastFullAgo; // none: never stored
        bool known;
        bool force;
        const char* line; // the choice's line; none for a battery refresh
    } cases[] = {
        {"never", std::nullopt, true, false,
         "This will be a full refresh because we're past the minimum interval [secondsSinceLastFullRefresh = "},
        {"recent", 10, true, false, nullptr},
        {"exactly the interval", 120, true, false,
         "[secondsSinceLastFullRefresh = 120.0; interval = 120.0]"},
        {"no devices", 10, false, false, "This will be a full refresh because we have no device stubs"},
        {"forced", 10, true, true, "This will be a full refresh (forceFullRefresh = true)"},
    };
    for (const auto& c : cases) {
        // Each case starts without devices, as the one inserted by an earlier case would hide the
        // "no devices" choice.
        onMain([&] { controller->setDevices({}); });
        if (c.known) insert(usbPhone());
        // The phone's battery date is now, so its age gives the pass no reason to read it.
        state->setLastBatteryRefreshDateByUDID({{kRefreshPhoneUDID, wallNow()}});
        // Earlier cases leave a date behind. The key is removed first, so a case without
        // lastFullAgo really sees a date that was not stored.
        defaults->removeValue(std::string(MobileDevicesControllerState::kKeyPrefix) + "lastFullRefreshDate");
        if (c.lastFullAgo) state->setLastFullRefreshDate(wallNow().addingTimeInterval(-*c.lastFullAgo));
        // The log grows over the cases, so the checks below use the difference from these counts.
        const auto fullBefore = log.count("Full refresh");
        const auto choiceBefore = log.count("This will be a full refresh");
        const auto lineBefore = c.line ? log.count(c.line) : 0;
        controller->refresh(c.force, false, false);
        EXPECT_EQ(log.count("Full refresh") - fullBefore, c.line ? 1u : 0u) << c.name;
        if (c.line) {
            EXPECT_EQ(log.count(c.line) - lineBefore, 1u) << c.name;
        } else {
            EXPECT_EQ(log.count("This will be a full refresh"), choiceBefore) << c.name;
        }
        // A full refresh sets the date to now, while the "recent" case must keep the one from 10
        // seconds ago. Comparing for equality relies on wallNow() giving the same instant
        // throughout a case.
        EXPECT_EQ(state->lastFullRefreshDate() == wallNow(), c.line != nullptr) << c.name;
    }
}

TEST_F(ControllerRefreshTest, RemovalFollowsEveryPassButAWakeUp) {
    const auto limit = configuration.maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval;
    const struct {
        const char* name;
        bool wake;
        bool listFails;
        bool removed;
    } cases[] = {
        {"woken", true, false, false},
        {"plain", false, false, true},
        {"failed pass", false, true, true},
    };
    for (const auto& c : cases) {
        auto old = usbPhone(kRefreshPadUDID);
        // The age is exactly the limit, the smallest that counts as expired.
        old.lastUpdatedAt = wallNow().addingTimeInterval(-limit);
        insert(old);
        // An empty listing keeps the pass from reading the old device and making it recent again;
        // the error lets the pass fail before it gets that far.
        script("list", {c.listFails ? errorReply("Test", 5) : listReply({})});
        const auto removedBefore = log.count("Removing 1 expired devices");
        const auto wakeLines = log.count("Refresh (triggered by wake up)");
        if (c.listFails) {
            // The failure reaches the caller, and the checks below still expect the removal, so
            // the clean-up does not depend on a successful pass.
            EXPECT_THROW(controller->refresh(true, c.wake, false), std::exception) << c.name;
        } else {
            controller->refresh(true, c.wake, false);
        }
        onMain([] {}); // the removal's hop
        EXPECT_EQ(devices().contains(kRefreshPadUDID), !c.removed) << c.name;
        EXPECT_EQ(log.count("Removing 1 expired devices") - removedBefore, c.removed ? 1u : 0u) << c.name;
        EXPECT_EQ(log.count("Refresh (triggered by wake up)") - wakeLines, c.wake ? 1u : 0u) << c.name;
        // The refreshing flag is read on the main queue and must be down again after a pass that
        // threw, too.
        onMain([&] { EXPECT_FALSE(controller->isRefreshing()) << c.name; });
    }
}

TEST_F(ControllerRefreshTest, AForcedRefreshJoinsTheRunningUnforcedPass) {
    insert(usbPhone());
    // With a full refresh recorded just now, the unforced pass has no reason to be a full one; a
    // full refresh seen later could come only from the forced call.
    state->setLastFullRefreshDate(wallNow());
    state->setLastBatteryRefreshDateByUDID({{kRefreshPhoneUDID, wallNow().addingTimeInterval(-60)}});
    // Shared with the scripted service, which may answer after the test body.
    const auto listing = std::make_shared<std::latch>(1);
    const auto release = std::make_shared<std::latch>(1);
    service->respond = [this, listing, release](const ScriptedCall& call) {
        // The latch is still up at the first listing, which takes it down and then waits for the
        // release. Later listings find it down and are answered at once.
        if (call.kind == "list" && listing->try_wait() == false) {
            listing->count_down();
            release->wait();
        }
        return answer(call);
    };
    std::thread unforced([&] { controller->refresh(false, false, false); });
    // The forced call starts once the first pass is inside its listing, so there is a running pass
    // to join.
    listing->wait();
    std::thread forced([&] { controller->refresh(true, false, false); });
    // The held listing may go on once the coordinator has counted three discovery requests, which
    // shows that the forced call has registered. If it were released sooner, the first pass could
    // end and the forced call would start one of its own.
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] { return controller->refreshTaskCoordinator()->snapshotForTesting().discoveryRequests >= 3; }));
    release->count_down();
    unforced.join();
    forced.join();
    EXPECT_EQ(service->count("list"), 2u) << "the activation's and the one pass's";
    // Joining means taking the running pass as it is: the force flag of the second caller does not
    // change the choice already made.
    EXPECT_FALSE(log.contains("forceFullRefresh = true"));
}

TEST_F(ControllerRefreshTest, AUserRequestAsksForTheKnownWatchesOfEachKnownParent) {
    insert(usbPhone());
    insert(watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID));
    insert(watchDevice(kRefreshSecondWatchUDID, kRefreshPhoneUDID));
    insert(watchDevice("00008301-AAAAAAAAAAAAAAAA", "00008030-FFFFFFFFFFFFFFFF")); // parent unknown
    // Neither a full refresh nor a battery read is due, so the companion read below comes from the
    // user's request, the third argument of refresh.
    state->setLastFullRefreshDate(wallNow());
    state->setLastBatteryRefreshDateByUDID({{kRefreshPhoneUDID, wallNow()}});
    script("companionBatteries", {recordedReply("iphone-with-watch-companion-battery")});
    controller->refresh(false, false, true);
    ASSERT_TRUE(service->waitForCalls("companionBatteries", 1));
    // Waits until no companion request is left, so that a second read, if there were one, would be
    // in the list of calls examined next.
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] { return controller->refreshTaskCoordinator()->snapshotForTesting().companionRequests.empty(); }));
    const auto calls = service->calls("companionBatteries");
    ASSERT_EQ(calls.size(), 1u) << "one parent, one read, whatever the Watches' ages";
    // Both Watches of the phone share one call: the parent's UDID first, then "1" for its USB
    // connection, then the Watches. The Watch with the unknown parent causes no call.
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{kRefreshPhoneUDID, "1", kRefreshWatchUDID, kRefreshSecondWatchUDID}));
    EXPECT_TRUE(log.contains("trigger=userInitiated"));
}

TEST_F(ControllerRefreshTest, TheListingKeepsOneStubPerDeviceAndDropsIgnoredAndMalformedOnes) {
    registry->ignoredIdentifiers = {kRefreshPadUDID};
    // USB wins over the network in either order, but a companion entry that came first is kept
    // even when USB follows. The codes in the lists are 1 for USB, 2 for the network and 99 for
    // companion. An ignored or malformed entry drops out alone, without failing the listing.
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::int64_t>> listed;
        std::vector<MobileDevice::Stub> stubs;
    } cases[] = {
        {"network then USB", {{kRefreshPhoneUDID, 2}, {kRefreshPhoneUDID, 1}}, {{kRefreshPhoneUDID, Type::USB}}},
        {"USB then network", {{kRefreshPhoneUDID, 1}, {kRefreshPhoneUDID, 2}}, {{kRefreshPhoneUDID, Type::USB}}},
        {"twice over the network", {{kRefreshPhoneUDID, 2}, {kRefreshPhoneUDID, 2}}, {{kRefreshPhoneUDID, Type::network}}},
        {"companion then USB", {{kRefreshPhoneUDID, 99}, {kRefreshPhoneUDID, 1}}, {{kRefreshPhoneUDID, Type::companion}}},
        {"ignored", {{kRefreshPadUDID, 1}, {kRefreshPhoneUDID, 1}}, {{kRefreshPhoneUDID, Type::USB}}},
        {"server option", {{"--include-companion-identifiers", 1}}, {}},
        {"too short", {{"0000-1111", 1}}, {}},
        {"not hexadecimal", {{"00008030-001A2B3C4D5E6F7G", 1}}, {}},
    };
    for (const auto& c : cases) {
        script("list", {listReply(c.listed)});
        EXPECT_EQ(controller->fetchStubs(), c.stubs) << c.name;
    }
    EXPECT_EQ(log.count("Excluding ignored device 0011223344556677"), 1u);
    // One for each malformed case: the server option, the short identifier and the one ending in
    // G, which is no hexadecimal digit.
    EXPECT_EQ(log.count("Dropping listed device with an invalid UDID"), 3u);
    EXPECT_FALSE(log.contains("--include")) << "a refused UDID never reaches the log";
    // A listing error leaves fetchStubs as an exception, so callers that want to go on without a
    // listing have to catch it.
    script("list", {errorReply("Test", 9)});
    EXPECT_THROW(controller->fetchStubs(), std::exception);
}

// A restored Watch gets a full read through its parent first; an iPhone and
// an unknown device only the forced refresh.
TEST_F(ControllerRefreshTest, RestoredWatchesAreReadSinglyBeforeTheForcedRefresh) {
    auto restored = watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID);
    restored.bluetoothPeripheralIdentifier = WexBase::UUID();
    // Both devices are stored without being inserted, as after a restore: the Watch's parent must
    // then be found among the blueprints.
    state->storeBlueprint(restored);
    state->storeBlueprint(usbPhone());
    controller->refreshRestoredDevice(kRefreshWatchUDID);
    const auto reads = service->calls("companions");
    ASSERT_FALSE(reads.empty());
    // The single read goes to the parent, over code "1", and names just the restored Watch.
    EXPECT_EQ(reads.front().arguments, (std::vector<std::string>{kRefreshPhoneUDID, "1", kRefreshWatchUDID}));
    // The read has to be the full companion one; the battery read would be counted under this
    // other kind.
    EXPECT_EQ(service->count("companionBatteries"), 0u);
    controller->refreshRestoredDevice(kRefreshPadUDID); // neither record nor blueprint
    insert(usbPhone());
    controller->refreshRestoredDevice(kRefreshPhoneUDID);
    EXPECT_EQ(log.count("Refresh single companion for "), 1u);
    EXPECT_EQ(log.count("Refresh single companion for 0A0B0C0D0E0F1011"), 1u);
    // One forced refresh for each of the three calls: the Watch, the unknown device and the
    // iPhone. The single companion read counted above belongs to the Watch alone.
    EXPECT_EQ(log.count("This will be a full refresh (forceFullRefresh = true)"), 3u);
}

TEST_F(ControllerRefreshTest, WakeOnLANSendsOnlyThroughTheTransportAndNeedsAnAddress) {
    std::vector<WexBase::Data> sent;
    std::shared_ptr<MobileDevicesController> waking;
    {
        // A controller of its own is built here because the transport is handed over in the
        // options at creation. It shares the fixture's service, state and registry.
        MobileDevicesController::Options options;
        options.makeClient = [this] { return std::static_pointer_cast<MobileDeviceServiceClient>(service); };
        options.state = state;
        options.registry = [this] { return std::static_pointer_cast<WexFoundation::DeviceDescriptionsStorageManager>(registry); };
        options.wirelessConnection = std::make_shared<IMDWirelessConnection>(IMDWirelessConnectionOptions{.defaults = iTunes.get()});
        // The transport is three callables: the first names the interfaces to send on, the second
        // takes a duration and returns at once so that the test does not wait, and the third
        // stands in for the sending and keeps the packets.
        options.wakeOnLANTransport = WexFoundation::WakeOnLANTransport{
            [] { return std::vector<WexFoundation::IPv4BroadcastInterface>{{"test0", 7, "10.9.9.255", "10.9.9.1"}}; },
            [](std::chrono::nanoseconds, std::stop_token) { return true; },
            [&](const std::vector<WexBase::Data>& packets, const std::vector<WexFoundation::WakeOnLAN::SendTarget>& targets,
                const WexFoundation::WakeOnLAN::SendOptions&, std::stop_token) {
                sent = packets;
                // One interface in the list above gives one broadcast target.
                EXPECT_EQ(targets.size(), 1u);
                return WexFoundation::SendResult{.successfulDatagramCount = 1};
            }};
        waking = MobileDevicesController::make(std::move(options));
    }
    auto device = usbPhone();
    // Without an address the call must throw before the transport is used; sent staying empty
    // proves the second half.
    device.wifiAddress.reset();
    try {
        waking->wakeOnLAN(device);
        ADD_FAILURE() << "no address, no packet";
    } catch (const WexBase::Error& error) {
        EXPECT_EQ(error.errorDescription(), "Device WiFi address not available.");
    }
    EXPECT_TRUE(sent.empty());
    device.wifiAddress = "a0:b1:c2:d3:e4:f5";
    waking->wakeOnLAN(device);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], WexFoundation::ModernWakeOnLAN::makeMagicPacket("a0:b1:c2:d3:e4:f5"));
    // The overload taking a string checks the address itself and reports a malformed one with a
    // different error type than a missing one.
    EXPECT_THROW(waking->wakeOnLAN(std::string("not an address")), WexFoundation::WakeOnLANError);
}

// MARK: - Full and battery refresh

TEST_F(ControllerRefreshTest, AFullRefreshReadsListedDevicesAndRecordsWhatItLearnt) {
    script("list", {listReply({{kRefreshPhoneUDID, 1}})});
    script("info", {recordedReply("paired-iphone-info")});
    std::vector<MobileDevice> added;
    auto token = controller->onDeviceAdded().sink([&](const MobileDevice& device) { added.push_back(device); });
    std::vector<MobileDevice::Stub> stubsAdded;
    auto stubToken = controller->onStubAdded().sink([&](const MobileDevice::Stub& stub) { stubsAdded.push_back(stub); });
    // The refresh runs to its end before returning, so the events, the stored blueprint and the
    // dates can be checked directly afterwards.
    controller->fullRefresh();

    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].name, "Test iPhone");
    EXPECT_EQ(stubsAdded, (std::vector<MobileDevice::Stub>{{kRefreshPhoneUDID, Type::USB}}));
    EXPECT_TRUE(devices().contains(kRefreshPhoneUDID));
    EXPECT_EQ(state->storedBlueprint(kRefreshPhoneUDID)->name, "Test iPhone");
    EXPECT_EQ(batteryDate(kRefreshPhoneUDID), wallNow());
    EXPECT_EQ(state->lastFullRefreshDate(), wallNow());
    EXPECT_TRUE(log.contains("Successfully read information for 001A2B3C4D5E6F70 (USB)"));
    // The second argument is "-" here because the registry does not describe this device as one
    // with companions; for one that it does, the argument is "companions".
    EXPECT_EQ(service->calls("info").at(0).arguments, (std::vector<std::string>{kRefreshPhoneUDID, "-", "1"}));
    // Its Wi-Fi buddy is another host's: both steps, with START and END.
    EXPECT_EQ(service->count("wifi"), 1u);
    // The buddy step writes this host's identifier to the device, after the wifi step has switched
    // the connection on.
    EXPECT_EQ(service->calls("buddy").at(0).arguments, (std::vector<std::string>{kRefreshPhoneUDID, kRefreshHostBuddy}));
    EXPECT_TRUE(log.contains("-- START ENABLE WIRELESS CONNECTION FOR 001A2B3C4D5E6F70 (reason: buddyMismatch) --"));
    EXPECT_TRUE(log.contains("-- END ENABLE WIRELESS CONNECTION FOR 001A2B3C4D5E6F70 (\u23F1 "));

    // Read again: an update on every read, also without a change.
    std::vector<MobileDevicesController::DeviceUpdate> updates;
    auto updateToken = controller->onDeviceUpdated().sink([&](const auto& update) { updates.push_back(update); });
    controller->fullRefresh();
    // The device is known by now, so the second read gives one update event and the number of
    // added events stays at 1.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(ControllerRefreshTest, ACompanionCapableDeviceAsksForItsCompanionsAndGetsAFullCompanionRead) {
    // The description tells the controller, before the device has been read, that it is an iPhone
    // and may have companions.
    registry->descriptions.push_back(WexFoundation::DeviceDescription{
        .id = kRefreshPhoneUDID, .model = "iPhone", .mobileDeviceClass = WexFoundation::MobileDeviceClass::iPhone()});
    script("list", {listReply({{kRefreshPhoneUDID, 1}})});
    script("info", {recordedReply("iphone-with-watch-info")});
    script("companions", {recordedReply("iphone-with-watch-companion")});
    controller->fullRefresh();
    // The companion read runs apart from the pass and may still be going on when fullRefresh
    // returns, so the test waits for the call and then for its sample line.
    ASSERT_TRUE(service->waitForCalls("companions", 1));
    ASSERT_TRUE(log.waitForCount("Companion battery sample watch=", 1));
    EXPECT_EQ(service->calls("info").at(0).arguments[1], "companions") << "told by the registry";
    // This test inserted no Watch: the two UDIDs asked for are learnt in the course of the pass.
    EXPECT_EQ(service->calls("companions").at(0).arguments,
              (std::vector<std::string>{kRefreshPhoneUDID, "1", kRefreshWatchUDID, kRefreshSecondWatchUDID}));
    EXPECT_TRUE(log.contains("source=companion-registry-full trigger=fullRefresh"));
    const auto known = devices();
    EXPECT_TRUE(known.contains(kRefreshWatchUDID));
    // The link between a Watch and its phone is the phone's address, copied into the Watch's
    // record.
    EXPECT_EQ(known.at(kRefreshWatchUDID).companionParentAddress, known.at(kRefreshPhoneUDID).address);
}

TEST_F(ControllerRefreshTest, AFailedReadIsRecordedAndUnreachableDevicesFallBackToLE) {
    // Two things must come together for the fallback: the code -3 and a USB or network connection.
    // The same code over a companion connection, or another code over USB, is recorded as an error
    // and goes no further.
    const struct {
        const char* name;
        std::string udid;
        std::int64_t connection;
        std::int64_t code;
        bool le;
    } cases[] = {
        {"USB unreachable", "00008030-0000000000000001", 1, -3, true},
        {"network unreachable", "00008030-0000000000000002", 2, -3, true},
        {"companion unreachable", "00008030-0000000000000003", 99, -3, false},
        {"other code", "00008030-0000000000000004", 1, 1, false},
    };
    // The LE read finds the device's stored blueprint (each case's own, at
    // an address of its own) and fails.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const auto& c = cases[index];
        auto blueprint = usbPhone(c.udid);
        // The case's index becomes the last group, so case 0 gets a0:b1:c2:d3:e4:00 and case 3
        // gets a0:b1:c2:d3:e4:03. The fetched address then tells whose device was read.
        blueprint.address = fmt::format("a0:b1:c2:d3:e4:{:02x}", index);
        // A full refresh also asks for LE reads of stored devices that it did not list. Blueprints
        // of earlier cases would add such fetches and spoil the count.
        state->setEncryptedBlueprintDataByUDID({});
        state->storeBlueprint(blueprint);
        script("list", {listReply({{c.udid, c.connection}})});
        // A script key with a UDID applies to that device's reads alone.
        script("info " + c.udid, {errorReply("AnyDomain", c.code)});
        const auto before = ble->fetches().size();
        controller->fullRefresh();
        // The LE fallback goes on after fullRefresh has returned, so fetches can be counted once
        // the coordinator is idle.
        ASSERT_TRUE(waitForIdleCoordinator()) << c.name;
        EXPECT_EQ(errorCount(c.udid), 1u) << c.name;
        // Log lines use the UDID without its first nine characters, "00008030-", which leaves the
        // 16 digits after the dash.
        EXPECT_TRUE(log.contains("Error reading information for " + c.udid.substr(9) + " (")) << c.name;
        const auto fetches = ble->fetches();
        ASSERT_EQ(fetches.size(), before + (c.le ? 1 : 0)) << c.name;
        if (c.le) EXPECT_EQ(fetches.back().address, blueprint.address) << c.name;
        EXPECT_FALSE(devices().contains(c.udid)) << c.name;
    }
    EXPECT_EQ(log.count("attempting LE refresh"), 2u);
    EXPECT_EQ(log.count("BLE refresh failed for "), 2u);
}

TEST_F(ControllerRefreshTest, ADeviceWithoutAUsableBatteryStaysUntilItsLastReadIsTooOld) {
    auto info = recordedReply("paired-iphone-info");
    auto response = *info.find("response")->dictionaryValue();
    // A capacity of 0 replaces the recorded battery, so the read itself succeeds but brings no
    // usable level.
    response.set("Battery", WexBase::Value(ReplyDictionary{{"BatteryCurrentCapacity", 0}}));
    script("list", {listReply({{kRefreshPhoneUDID, 1}})});
    script("info", {okReply(response)});
    controller->refresh(true, false, false);
    onMain([] {});
    EXPECT_TRUE(log.contains("Not registering successful battery refresh for 001A2B3C4D5E6F70 because battery is nil or has level <= 0"));
    // Two dates are kept apart: the battery date stays unset, while the device's own last update
    // is recent and saves it from removal.
    EXPECT_FALSE(batteryDate(kRefreshPhoneUDID));
    EXPECT_TRUE(devices().contains(kRefreshPhoneUDID)) << "the removal right after the read keeps it";

    const auto limit = configuration.maxLastSuccessfulUpdateIntervalInSecondsBeforeRemoval;
    script("list", {listReply({})});
    // A device stays as long as either its last read or its last battery refresh is younger than
    // the limit. In the last row the read is exactly the limit old and the battery date 5 seconds
    // older, so both have run out.
    const struct {
        const char* name;
        double lastReadAgo;
        std::optional<double> batteryAgo;
        bool removed;
    } cases[] = {
        {"read recently, battery old", 10, limit * 2, false},
        {"just under the limit", limit - 1, std::nullopt, false},
        {"battery recent, read old", limit * 2, 10, false},
        {"exactly the limit", limit, limit + 5, true},
    };
    for (const auto& c : cases) {
        auto device = usbPhone();
        device.lastUpdatedAt = wallNow().addingTimeInterval(-c.lastReadAgo);
        insert(device);
        std::map<std::string, WexBase::Date> dates;
        if (c.batteryAgo) dates[kRefreshPhoneUDID] = wallNow().addingTimeInterval(-*c.batteryAgo);
        // Replaces the whole map, so a case without batteryAgo has no battery date left over from
        // the case before.
        state->setLastBatteryRefreshDateByUDID(dates);
        std::vector<MobileDevice> removed;
        // The handler runs while the device is still in devices(), so a subscriber can look it up
        // one last time.
        auto token = controller->onDeviceRemoved().sink([&](const MobileDevice& gone) {
            removed.push_back(gone);
            EXPECT_TRUE(controller->devices().contains(gone.id)) << "sent before it leaves";
        });
        onMain([&] { controller->removeExpiredDevices(); });
        EXPECT_EQ(removed.size(), c.removed ? 1u : 0u) << c.name;
        EXPECT_EQ(devices().contains(kRefreshPhoneUDID), !c.removed) << c.name;
    }
    EXPECT_TRUE(log.contains("Removing 001A2B3C4D5E6F70. Last successful refresh: "));
    // The age reported is that of the more recent date: 3600 seconds for the read, not 3605 for
    // the battery.
    EXPECT_TRUE(log.contains(" (3600 seconds ago)"));
}

TEST_F(ControllerRefreshTest, ABatteryRefreshReadsExpiredAndNewDevicesButNeverCompanionConnectedOnes) {
    const auto interval = configuration.batteryRefreshInterval;
    insert(usbPhone("00008030-0000000000000011"));                 // expired exactly
    insert(usbPhone("00008030-0000000000000012"));                 // fresh
    insert(watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID));                 // companion: never here
    insert(usbPhone("00008030-0000000000000013", Type::network));  // never refreshed
    // The first date is exactly one interval old and therefore due; the second lacks one second
    // and is not. The third phone has no date at all, which counts as due.
    state->setLastBatteryRefreshDateByUDID({{"00008030-0000000000000011", wallNow().addingTimeInterval(-interval)},
                                            {"00008030-0000000000000012", wallNow().addingTimeInterval(-interval + 1)}});
    // The listing holds one device that is known and fresh and one that is new. With the two
    // phones due from above this makes 1 new and 2 expired.
    script("list", {listReply({{"00008030-0000000000000012", 1}, {kRefreshPadUDID, 1}})});
    controller->refreshBatteriesForExpiredDevices();
    EXPECT_TRUE(log.contains("Found 1 new devices and 2 expired devices in need of a refresh, doing it"));
    // Collected as a set, so a device that is read more than once still counts once; the test asks
    // which devices were read, not how often.
    std::set<std::string> read;
    for (const auto& call : service->calls("info")) read.insert(call.arguments[0]);
    EXPECT_EQ(read, (std::set<std::string>{kRefreshPadUDID, "00008030-0000000000000011", "00008030-0000000000000013"}));

    // A listing error is dropped; the expired devices are read all the same.
    script("list", {errorReply("Test", 4)});
    // Still 2 expired: the reads above left the two phones without a new battery date, so they
    // stay due until a read succeeds.
    controller->refreshBatteriesForExpiredDevices();
    EXPECT_TRUE(log.contains("Found 0 new devices and 2 expired devices in need of a refresh, doing it"));

    // Nothing due, nothing new: no pass at all.
    state->setLastBatteryRefreshDateByUDID({{"00008030-0000000000000011", wallNow()},
                                            {"00008030-0000000000000012", wallNow()},
                                            {"00008030-0000000000000013", wallNow()}});
    script("list", {listReply({{"00008030-0000000000000012", 1}})});
    // Counted beforehand because the two calls above did run passes; the third must add none.
    const auto passes = log.count("Processing refresh with");
    controller->refreshBatteriesForExpiredDevices();
    EXPECT_EQ(log.count("Processing refresh with"), passes);
    EXPECT_EQ(state->lastFullRefreshDate(), WexBase::Date{kRefreshStart}) << "the activation's full refresh only";
}

TEST_F(ControllerRefreshTest, AFullRefreshAsksForLEReadsOfStoredDevicesItDidNotList) {
    auto unlisted = usbPhone("00008030-0000000000000021");
    auto listed = usbPhone("00008030-0000000000000022");
    auto watch = watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID);
    watch.connectionType = Type::USB; // a Watch class is never read over LE
    auto proxied = usbPhone("00008030-0000000000000023", Type::companion);
    // Of the four stored devices three drop out: one is in the listing, one is a Watch by class
    // and one is connected through a companion.
    for (const auto* device : {&unlisted, &listed, &watch, &proxied}) state->storeBlueprint(*device);
    script("list", {listReply({{listed.id, 1}})});
    unlisted.address = "a0:b1:c2:d3:e4:21";
    // Stored a second time to give the unlisted phone an address of its own, by which the single
    // fetch can be recognised.
    state->storeBlueprint(unlisted);
    controller->fullRefresh();
    // The LE pass is started by the full refresh but ends on its own, so the fetches are counted
    // after the coordinator has gone idle.
    ASSERT_TRUE(waitForIdleCoordinator());
    // Read from its blueprint: the device is in no list and not in `devices`.
    const auto fetches = ble->fetches();
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches.front().address, "a0:b1:c2:d3:e4:21");
    EXPECT_TRUE(log.contains("Doing BLE refresh with 1 blueprints"));
}

TEST_F(ControllerRefreshTest, AFullRefreshOnAnInactiveControllerDoesNothing) {
    onMain([&] { controller->invalidate(); });
    const auto lists = service->count("list");
    // These three entries log that they ignore the call and then throw a cancellation, whereas
    // refreshSingle on an invalidated controller returns normally.
    EXPECT_THROW(controller->fullRefresh(), WexFoundation::CancellationError);
    EXPECT_THROW(controller->refreshBatteriesForExpiredDevices(), WexFoundation::CancellationError);
    EXPECT_THROW(controller->refresh(true, false, false), WexFoundation::CancellationError);
    EXPECT_EQ(service->count("list"), lists);
    EXPECT_TRUE(log.contains("Ignoring fullRefresh invoked on invalidated controller."));
    EXPECT_TRUE(log.contains("Ignoring refreshBatteriesForExpiredDevices invoked on invalidated controller."));
    EXPECT_TRUE(log.contains("Ignoring refresh invoked on invalidated controller."));
}

TEST_F(ControllerRefreshTest, APassReadsAtMostFourDevicesAndEnablesAtMostFourAtOnce) {
    std::vector<std::pair<std::string, std::int64_t>> listed;
    // Ten different UDIDs, ending in 0100 to 0109, are well above the limit of four.
    for (int index = 0; index < 10; ++index) listed.emplace_back(fmt::format("00008030-00000000000001{:02}", index), 1);
    script("list", {listReply(listed)});
    auto info = recordedReply("paired-iphone-info");
    auto response = *info.find("response")->dictionaryValue();
    // Wi-Fi connections are reported as off, so each of the ten devices needs enabling after its
    // read and the second limit is put to the test as well.
    response.set("EnableWifiConnections", false);
    response.set("DeviceClass", "iPad"); // no companions to read afterwards
    script("info", {okReply(response)});
    struct Load {
        std::atomic<int> inFlight{0};
        std::map<std::string, int> most; // under the fixture's mutex
    };
    // Shared with the responder, which may outlive the test body.
    const auto load = std::make_shared<Load>();
    service->respond = [this, load](const ScriptedCall& call) {
        // The counter covers calls of all kinds together, so the maximum noted for a kind is the
        // total load at the moment such a call came in. Reads and enabling running side by side
        // would therefore show up here too.
        const int now = ++load->inFlight;
        {
            const std::lock_guard lock(mutex);
            load->most[call.kind] = std::max(load->most[call.kind], now);
        }
        // The short sleep makes calls overlap; with instant answers a missing limit could go
        // unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        --load->inFlight;
        return answer(call);
    };
    controller->fullRefresh();
    EXPECT_EQ(service->count("info"), 10u);
    EXPECT_EQ(service->count("wifi"), 10u);
    EXPECT_EQ(devices().size(), 10u);
    // The map is read under the same lock that the responder writes it with.
    const std::lock_guard lock(mutex);
    EXPECT_LE(load->most["info"], 4);
    EXPECT_LE(load->most["wifi"], 4);
    EXPECT_LE(load->most["buddy"], 4);
}

// MARK: - Wi-Fi enabling

TEST_F(ControllerRefreshTest, WiFiTargetsAreUSBDevicesThatNeedIt) {
    const auto host = std::string(kRefreshHostBuddy);
    // A target must be on USB, be among the devices read in the pass, and have its connection off,
    // no buddy or a foreign buddy. With the connection off the reason is "notEnabled" whatever the
    // buddy is.
    const struct {
        const char* name;
        Type type;
        bool enabled;
        std::optional<std::string> buddy;
        bool inSet;
        const char* reason; // none: no target
    } cases[] = {
        {"ours", Type::USB, true, host, true, nullptr},
        {"over the network", Type::network, false, std::nullopt, true, nullptr},
        {"off", Type::USB, false, host, true, "notEnabled"},
        {"no buddy", Type::USB, true, std::nullopt, true, "buddyNotSet"},
        {"another host", Type::USB, true, "OTHER", true, "buddyMismatch"},
        {"not read in the pass", Type::USB, false, std::nullopt, false, nullptr},
    };
    int udidIndex = 0;
    for (const auto& c : cases) {
        // Each case gets its own UDID, ending in 0200 to 0205, since devices inserted by earlier
        // cases stay known.
        auto device = usbPhone(fmt::format("00008030-00000000000002{:02}", udidIndex++), c.type);
        device.wirelessConnectionEnabled = c.enabled;
        device.wirelessBuddyID = c.buddy;
        insert(device);
        const auto starts = log.count("-- START ENABLE WIRELESS CONNECTION FOR");
        // The set names the devices read in the pass. An empty one must keep even a device with
        // everything switched off from being a target.
        controller->enableWirelessConnections(c.inSet ? std::set<std::string>{device.id} : std::set<std::string>{});
        EXPECT_EQ(log.count("-- START ENABLE WIRELESS CONNECTION FOR") - starts, c.reason ? 1u : 0u) << c.name;
        if (c.reason) {
            EXPECT_TRUE(log.contains("FOR " + device.id.substr(9) + " (reason: " + c.reason + ") --")) << c.name;
        }
    }
    // Three of the six cases are targets, and each takes one call for either step when the first
    // attempt succeeds.
    EXPECT_EQ(service->count("wifi"), 3u);
    EXPECT_EQ(service->count("buddy"), 3u);

    // A first step failing four times skips the second; the END line follows.
    auto failing = usbPhone("00008030-0000000000000299");
    insert(failing);
    script("wifi " + failing.id, {errorReply("Test", 6)});
    controller->enableWirelessConnections({failing.id});
    // Three calls from the table above plus four attempts for the failing device.
    EXPECT_EQ(service->calls("wifi").size(), 3u + 4u);
    // Unchanged from before, as the buddy is not written while the connection could not be
    // switched on.
    EXPECT_EQ(service->count("buddy"), 3u);
    EXPECT_EQ(log.count("-- END ENABLE WIRELESS CONNECTION FOR 0000000000000299"), 1u);
}

} // namespace
} // namespace WexIMDClient
