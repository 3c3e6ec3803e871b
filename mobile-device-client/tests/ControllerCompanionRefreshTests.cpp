// The companion refresh: which reads run, how their results apply, and what a
// failure keeps, against recorded replies of a phone with two Watches.

#include "mobile-device-client/tests/ControllerRefreshFixture.hpp"

#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using namespace Testing;
using Type = MobileDevice::ConnectionType;
using Trigger = CompanionTrigger;

// Log lines name a device by the part of its UDID after the hyphen, as 00008301-0000000000000BAD
// reads 0000000000000BAD further down. These are the short forms expected for the two Watches.
const std::string kRefreshWatchShort = "0A0B0C0D0E0F1011";
const std::string kRefreshSecondShort = "0F0E0D0C0B0A0908";

// A recorded companion reply; the second Watch's level, which the recording
// reports as unreadable text, replaced by `secondLevel` when given.
Reply companionReply(const std::string& name, std::optional<std::int64_t> secondLevel) {
    // Without `secondLevel` the recording goes out untouched, so its second Watch stays unreadable
    // and a test meets a partly readable reply.
    auto reply = recordedReply(name);
    if (!secondLevel) return reply;
    // Each level is copied out, changed and then set back into the level around it: battery into
    // Watch, Watch into list, list into response. If one of these steps is left out, the reply
    // still carries the recorded level.
    auto response = *reply.find("response")->dictionaryValue();
    auto items = *response.find("Devices")->arrayValue();
    auto second = *items[1].dictionaryValue();
    auto batteryInfo = *second.find("Battery")->dictionaryValue();
    batteryInfo.set("BatteryCurrentCapacity", *secondLevel);
    second.set("Battery", WexBase::Value(batteryInfo));
    items[1] = WexBase::Value(second);
    response.set("Devices", WexBase::Value(items));
    return okReply(response);
}

class CompanionRefreshTest : public ControllerRefreshTest {
protected:
    // The address is set here because a full read copies it onto the Watches as
    // `companionParentAddress`, which the tests below compare.
    MobileDevice parent() {
        auto device = sampleDevice(kRefreshPhoneUDID);
        device.address = "a0:b1:c2:d3:e4:f6";
        return device;
    }
    // The known Watch, last refreshed `ago` seconds before now.
    void knownWatch(const std::string& udid, double ago, std::optional<MobileDevice::Battery> level = storedBattery(0.5)) {
        // The record and its refresh date are kept apart, so both have to be written. The dates
        // are read, extended and stored as a whole map, which keeps the entries of other devices.
        insert(watchDevice(udid, kRefreshPhoneUDID, level));
        auto dates = state->lastBatteryRefreshDateByUDID();
        dates[udid] = wallNow().addingTimeInterval(-ago);
        state->setLastBatteryRefreshDateByUDID(dates);
    }
    // The refresh runs to its end inside this call, retries included, so a test can check calls,
    // records and log lines as soon as it returns. A failed read does not throw from here; it
    // shows in the log and the error counts.
    void run(std::set<std::string> watches, bool full, bool bypass, Trigger trigger = Trigger::scheduled) {
        controller->runCompanionRefresh(CompanionRequest{parent(), std::move(watches), full, bypass, trigger});
    }
    // The service collects calls over the whole test. `from` is the count taken before a run, so
    // only the reads of that run are returned.
    std::vector<std::vector<std::string>> reads(const std::string& kind, std::size_t from) {
        std::vector<std::vector<std::string>> arguments;
        const auto calls = service->calls(kind);
        for (std::size_t index = from; index < calls.size(); ++index) arguments.push_back(calls[index].arguments);
        return arguments;
    }
    // Clearing the devices does not touch the refresh dates, which live in `state`, so they are
    // emptied as well; a date left from one case would decide whether the next one reads. Recorded
    // calls and log lines stay, which is why callers compare against counts taken beforehand.
    void reset() {
        onMain([&] { controller->setDevices({}); });
        insert(parent());
        state->setLastBatteryRefreshDateByUDID({});
    }
    // The arguments of a companion read start with the phone's UDID and "1", followed by the
    // Watches asked for. `args({})` therefore describes a read that names no Watch.
    static std::vector<std::string> args(std::vector<std::string> watches) {
        watches.insert(watches.begin(), {kRefreshPhoneUDID, "1"});
        return watches;
    }
};

// Watches already known get the short battery read, and requested ones without a record need a
// full read. "Known and new" shows both in one run: the first Watch goes into the battery read,
// the second into the full one. A forced full refresh skips the battery read. With an interval of
// 120 s, an age of 119 reads nothing and an age of 120 does.
TEST_F(CompanionRefreshTest, TheReadDecision) {
    script("companionBatteries", {recordedReply("iphone-with-watch-companion-battery")});
    script("companions", {recordedReply("iphone-with-watch-companion")});
    using Reads = std::vector<std::vector<std::string>>;
    const struct {
        const char* name;
        std::optional<double> knownAgo; // the first Watch known, refreshed that long ago
        std::set<std::string> requested;
        bool full;
        bool bypass;
        Reads batteryReads;
        Reads fullReads;
    } cases[] = {
        {"forced, all companions", std::nullopt, {}, true, false, {}, {args({})}},
        {"nothing known, nothing asked", std::nullopt, {}, false, false, {}, {}},
        {"bypass", 5, {}, false, true, {args({kRefreshWatchUDID})}, {}},
        {"too recent", 119, {}, false, false, {}, {}},
        {"exactly the interval", 120, {}, false, false, {args({kRefreshWatchUDID})}, {}},
        {"known and new", 500, {kRefreshWatchUDID, kRefreshSecondWatchUDID}, false, false, {args({kRefreshWatchUDID})},
         {args({kRefreshSecondWatchUDID})}},
        {"new only", std::nullopt, {kRefreshSecondWatchUDID}, false, false, {}, {args({kRefreshSecondWatchUDID})}},
    };
    for (const auto& c : cases) {
        reset();
        // The record is inserted only when an age is given; without it the controller holds the
        // phone alone and has no Watch to read a battery for.
        if (c.knownAgo) knownWatch(kRefreshWatchUDID, *c.knownAgo);
        const auto batteries = service->count("companionBatteries");
        const auto fulls = service->count("companions");
        const auto lines = log.count("Companion");
        run(c.requested, c.full, c.bypass);
        EXPECT_EQ(reads("companionBatteries", batteries), c.batteryReads) << c.name;
        EXPECT_EQ(reads("companions", fulls), c.fullReads) << c.name;
        // A run that decides against reading must not log either, since it would otherwise add a
        // line on each scheduled pass. The count is compared with the one before the run because
        // earlier cases have logged.
        if (c.batteryReads.empty() && c.fullReads.empty()) EXPECT_EQ(log.count("Companion"), lines) << c.name;
    }
}

// The run would need two reads, a battery read for the known Watch and a full read for the new
// one. When the first has used up its attempts the second is not tried, yet the failure is
// reported for both Watches.
TEST_F(CompanionRefreshTest, AFailedBatteryReadIsRetriedAndSkipsTheFullRead) {
    script("companionBatteries", {errorReply("Test", 12)});
    knownWatch(kRefreshWatchUDID, 500);
    run({kRefreshWatchUDID, kRefreshSecondWatchUDID}, false, false);
    // One attempt and three retries make 4 calls. The span from first to last is 3 × 500 ms = 1500
    // ms, and the exact comparison below works only while the recorded times advance by the pauses
    // alone.
    EXPECT_EQ(service->count("companionBatteries"), 4u);
    EXPECT_EQ(service->count("companions"), 0u);
    const auto calls = service->calls("companionBatteries");
    EXPECT_EQ(calls.back().at - calls.front().at, std::chrono::milliseconds(1500)) << "three pauses of 0.5 s";
    // Each of the four attempts leaves its own line, whereas the failure of the read as a whole is
    // logged once, after the last attempt.
    EXPECT_EQ(log.count("Companion response unavailable or invalid parent=001A2B3C4D5E6F70 "
                        "source=companion-registry-battery duration="),
              4u);
    EXPECT_EQ(log.count("Companion read failed parent=001A2B3C4D5E6F70 source=companion-registry-battery "
                        "trigger=scheduled duration="),
              1u);
    // The line of the read names just the Watch that read asked for. The line of the refresh names
    // both, because the second Watch went without its data too.
    EXPECT_TRUE(log.contains(" requested=" + kRefreshWatchShort + " error=Test (12)"));
    EXPECT_TRUE(log.contains("Companion refresh failed parent=001A2B3C4D5E6F70 watches=" + kRefreshWatchShort + "," +
                             kRefreshSecondShort + " trigger=scheduled error=Test (12)"));
    // The failure counts once against the phone, not once for each attempt, and also against the
    // new Watch, although no read for it was sent.
    EXPECT_EQ(errorCount(kRefreshPhoneUDID), 1u);
    EXPECT_EQ(errorCount(kRefreshSecondWatchUDID), 1u);
}

TEST_F(CompanionRefreshTest, UnreadableItemsAreLoggedOneByOneAndInvalidUDIDsDropped) {
    // The level of 50 makes the second item readable, so the three copies made from it differ from
    // a good item by their UDID alone.
    auto reply = companionReply("iphone-with-watch-companion-battery", 50);
    auto response = *reply.find("response")->dictionaryValue();
    auto items = *response.find("Devices")->arrayValue();
    auto refused = *items[1].dictionaryValue();
    refused.set("UDID", "--include-companion-identifiers");
    auto unnamed = *items[1].dictionaryValue();
    unnamed.remove("UDID");
    // This UDID is well formed but belongs to no record. A battery-only item lacks what a new
    // record needs, so it is ignored with a log line instead of being added.
    auto unknown = *items[1].dictionaryValue();
    unknown.set("UDID", "00008301-0000000000000BAD");
    response.set("Devices", WexBase::Value(WexBase::Value::Array{items[0], WexBase::Value(refused),
                                                                  WexBase::Value(unnamed), WexBase::Value(unknown)}));
    script("companionBatteries", {okReply(response)});
    knownWatch(kRefreshWatchUDID, 500, storedBattery(0.5));
    run({}, false, true, Trigger::userInitiated);
    // One usable item is enough for the attempt to succeed, so the three bad ones cause no retry.
    // The stored level moves from 0.5 to the recorded 0.72.
    EXPECT_EQ(service->count("companionBatteries"), 1u) << "the readable item applies";
    EXPECT_EQ(devices().at(kRefreshWatchUDID).battery->level.value(), 0.72);
    EXPECT_EQ(log.count("Dropping companion item with an invalid UDID parent=001A2B3C4D5E6F70 "
                        "source=companion-registry-battery"),
              1u);
    EXPECT_EQ(log.count("Companion response parse failed watch=unknown parent=001A2B3C4D5E6F70 "
                        "source=companion-registry-battery duration="),
              1u);
    EXPECT_TRUE(log.contains("Ignoring battery-only response for unknown companion 0000000000000BAD"));
    // The refused text comes from the reply and must not reach the log; the line about the dropped
    // item names the parent and the source only.
    EXPECT_FALSE(log.contains("--include"));

    // Nothing readable at all: the attempt fails and is retried.
    response.set("Devices", WexBase::Value(WexBase::Value::Array{WexBase::Value(unnamed)}));
    script("companionBatteries", {okReply(response)});
    // The first run has just renewed the Watch's refresh date, so its age is far below 120 s.
    // Without the bypass this run would not read at all. Calls and parse lines add up over the
    // test, hence 1 from before plus 4 attempts.
    run({}, false, true);
    EXPECT_EQ(service->count("companionBatteries"), 1u + 4u);
    EXPECT_EQ(log.count("Companion response parse failed watch=unknown"), 1u + 4u);
}

TEST_F(CompanionRefreshTest, AFullReadResolvesChargeStatesAndOnlyGrowsTheParentsCompanions) {
    // Level 0 can be read, unlike the recorded text, so the second Watch is added and linked to
    // the phone. It is still no usable level, and no refresh date is stored for it.
    script("companions", {companionReply("iphone-with-watch-companion", 0)});
    auto withCompanion = parent();
    withCompanion.companionDeviceIdentifiers = {"00008301-00000000000000AA"};
    insert(withCompanion);
    // The stored battery is charging at 0.5 and the reply brings 0.72 without charging. A rising
    // level alone would suggest a charger, so this pair shows which of the two signs decides.
    knownWatch(kRefreshWatchUDID, 10, storedBattery(0.5, true, true));
    std::size_t parentUpdates = 0;
    auto token = controller->onDeviceUpdated().sink([&](const MobileDevicesController::DeviceUpdate& update) {
        if (update.newDevice.id == kRefreshPhoneUDID) ++parentUpdates;
    });
    // The Watch was refreshed 10 s ago, which would be too recent for a scheduled battery read;
    // the forced full read does not look at that age.
    run({}, true, true, Trigger::fullRefresh);

    const auto known = devices();
    const auto& watch = known.at(kRefreshWatchUDID);
    ASSERT_TRUE(watch.battery);
    // Reported not charging and not plugged in, level rising: the disconnect wins.
    EXPECT_EQ(watch.battery->chargeStateResolutionReason,
              MobileDevice::Battery::ChargeStateResolutionReason::reportedDisconnected);
    EXPECT_EQ(watch.companionParentAddress, "a0:b1:c2:d3:e4:f6");
    EXPECT_EQ(watch.companionParentUDID, kRefreshPhoneUDID);
    EXPECT_EQ(batteryDate(kRefreshWatchUDID), wallNow());
    EXPECT_FALSE(batteryDate(kRefreshSecondWatchUDID)) << "level 0";
    EXPECT_TRUE(log.contains("Not registering successful battery refresh for " + kRefreshSecondShort +
                             " because battery is nil or has level <= 0"));
    EXPECT_TRUE(log.contains("Companion battery sample watch=" + kRefreshWatchShort +
                             " parent=001A2B3C4D5E6F70 source=companion-registry-full trigger=fullRefresh duration="));
    EXPECT_TRUE(log.contains("] resolved={level=0.72,charging=false,pluggedIn=false,resolution=reported,"
                             "reason=reportedDisconnected}"));
    // The identifier ending in AA is missing from the reply and still has to stay: a full read
    // adds the Watches it finds and removes none. Sets are compared because the order does not
    // matter here.
    const auto& ids = known.at(kRefreshPhoneUDID).companionDeviceIdentifiers;
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()),
              (std::set<std::string>{"00008301-00000000000000AA", kRefreshWatchUDID, kRefreshSecondWatchUDID}));
    // Both new Watches reach the phone's record in a single update, not in one update for each.
    EXPECT_EQ(parentUpdates, 1u);

    // Again: the parent is upserted although nothing changed.
    run({}, true, true, Trigger::fullRefresh);
    EXPECT_EQ(parentUpdates, 2u);
}

TEST_F(CompanionRefreshTest, AFullReadWithoutABatteryDropsTheStoredOne) {
    auto reply = recordedReply("iphone-with-watch-companion");
    auto response = *reply.find("response")->dictionaryValue();
    auto item = *(*response.find("Devices")->arrayValue())[0].dictionaryValue();
    // Only the battery is taken out, so the item remains readable. A full read describes the Watch
    // completely, and a battery it does not mention is cleared instead of kept; the log shows that
    // state with a level of -1.0.
    item.remove("Battery");
    response.set("Devices", WexBase::Value(WexBase::Value::Array{WexBase::Value(item)}));
    script("companions", {okReply(response)});
    knownWatch(kRefreshWatchUDID, 10, storedBattery(0.5));
    run({kRefreshWatchUDID}, true, false);
    EXPECT_FALSE(devices().at(kRefreshWatchUDID).battery);
    EXPECT_TRUE(log.contains("resolved={level=-1.0,charging=false,pluggedIn=false,resolution=none,reason=none}"));
}

TEST_F(CompanionRefreshTest, ARemovedParentIsNotAddedBackByAFullRead) {
    // As recorded: the second Watch's level is unreadable, so that item alone is left out.
    script("companions", {recordedReply("iphone-with-watch-companion")});
    onMain([&] { controller->setDevices({}); });
    std::vector<std::string> added;
    auto token = controller->onDeviceAdded().sink([&](const MobileDevice& device) { added.push_back(device.id); });
    // The phone is passed by value while the controller no longer holds it, as when it is removed
    // during a read. The Watch is still added and takes its parent address from that value, but
    // neither a record nor a stored blueprint may bring the phone back.
    controller->refreshCompanionRegistry(parent(), {}, Trigger::targeted);
    EXPECT_EQ(added, (std::vector<std::string>{kRefreshWatchUDID}));
    EXPECT_TRUE(log.contains("Companion response parse failed watch=" + kRefreshSecondShort +
                             " parent=001A2B3C4D5E6F70 source=companion-registry-full duration="));
    EXPECT_FALSE(devices().contains(kRefreshPhoneUDID));
    EXPECT_FALSE(state->storedBlueprint(kRefreshPhoneUDID));
    EXPECT_EQ(devices().at(kRefreshWatchUDID).companionParentAddress, "a0:b1:c2:d3:e4:f6");
}

// The age of the last good read decides. At 2700 s the threshold is reached and the battery is
// marked; at 2699 s it is kept as fresh, with the age logged. The battery itself survives a
// failure in each case.
TEST_F(CompanionRefreshTest, AFailureKeepsFreshBatteriesAndMarksOldOnesStaleAtTheirStaleTime) {
    // Not powered: interval 120, threshold max(2700, 240) = 2700.
    const struct {
        const char* name;
        std::optional<double> ago;
        std::optional<double> staleSinceAgo; // already stale since then
        const char* line;
        bool stale;
    } cases[] = {
        {"at stale-at", 2700, std::nullopt, "Marked retained companion battery stale for ", true},
        {"a second before", 2699, std::nullopt, "[age=2699.0; staleThreshold=2700.0]", false},
        {"already stale", 9000, 100, nullptr, true},
        {"never refreshed", std::nullopt, std::nullopt, nullptr, false},
    };
    const IMDClientError error(WexIMD::IMDError("Test", 3));
    for (const auto& c : cases) {
        reset();
        auto stored = storedBattery(0.4);
        if (c.staleSinceAgo) stored.staleSince = wallNow().addingTimeInterval(-*c.staleSinceAgo);
        // Without an age only the record is inserted. `reset` has emptied the dates, so there is
        // no age to compare with the threshold and the battery stays unmarked.
        if (c.ago) {
            knownWatch(kRefreshWatchUDID, *c.ago, stored);
        } else {
            insert(watchDevice(kRefreshWatchUDID, kRefreshPhoneUDID, stored));
        }
        const auto lines = log.lines().size();
        controller->handleCompanionRefreshFailure(parent(), {kRefreshWatchUDID}, Trigger::scheduled, error);
        const auto after = devices().at(kRefreshWatchUDID).battery;
        ASSERT_TRUE(after) << c.name;
        EXPECT_EQ(after->isStale(), c.stale) << c.name;
        if (c.ago && !c.staleSinceAgo && c.stale) {
            EXPECT_EQ(after->staleSince, wallNow().addingTimeInterval(-*c.ago + 2700)) << "stale-at, not now";
        }
        // A battery that is already stale keeps its first date. Marking it again would move the
        // date with each failure and hide how long the level has been old.
        if (c.staleSinceAgo) EXPECT_EQ(after->staleSince, stored.staleSince) << c.name;
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.name;
        } else {
            // The failure itself takes one line, so exactly one more line means that nothing was
            // said or changed about the battery.
            EXPECT_EQ(log.lines().size(), lines + 1) << c.name << ": only the failure line";
        }
    }
    EXPECT_TRUE(log.contains("; interval=120.0; staleSince="));

    // The next successful read clears the mark.
    script("companionBatteries", {recordedReply("iphone-with-watch-companion-battery")});
    knownWatch(kRefreshWatchUDID, 9000, storedBattery(0.4).resolvingChargeState(std::nullopt));
    // No Watch is requested here, yet the stored one is marked: the handler also covers Watches
    // already known for this phone, not just those passed in.
    controller->handleCompanionRefreshFailure(parent(), {}, Trigger::scheduled, error);
    ASSERT_TRUE(devices().at(kRefreshWatchUDID).battery->isStale());
    run({}, false, true);
    EXPECT_FALSE(devices().at(kRefreshWatchUDID).battery->isStale());
}

TEST_F(CompanionRefreshTest, TheFailureLineSortsWatchesAndTheReadLineKeepsTheRequestedOrder) {
    script("companions", {errorReply("Test", 2)});
    auto withCompanion = parent();
    // This identifier is recorded on the phone but not requested. It turns up in the failure line
    // below and not in the line of the read.
    withCompanion.companionDeviceIdentifiers = {"00008301-00000000000000CC"};
    onMain([&] { controller->setDevices({}); });
    insert(withCompanion);
    // Called directly, the read throws to its caller after logging its own line. The line about
    // the whole refresh comes from the failure handler, which is therefore called separately
    // afterwards.
    EXPECT_THROW(controller->refreshCompanionRegistry(withCompanion, {kRefreshSecondWatchUDID, kRefreshWatchUDID}, Trigger::targeted),
                 IMDClientError);
    EXPECT_TRUE(log.contains("source=companion-registry-full trigger=targeted duration="));
    EXPECT_TRUE(log.contains(" requested=" + kRefreshSecondShort + "," + kRefreshWatchShort + " error=Test (2)"));
    controller->handleCompanionRefreshFailure(withCompanion, {kRefreshSecondWatchUDID, kRefreshWatchUDID}, Trigger::targeted,
                                              IMDClientError(WexIMD::IMDError("Test", 2)));
    // The handler joins the phone's own companions with the requested ones and sorts the result,
    // giving CC, 0A and 0F although the second Watch was passed first.
    EXPECT_TRUE(log.contains("watches=00000000000000CC," + kRefreshWatchShort + "," + kRefreshSecondShort + " trigger=targeted"));
}

// MARK: - The powered interval

TEST_F(CompanionRefreshTest, AChargingWatchOnAPoweredHostUsesTheShorterIntervalFromTheKernelsSupplies) {
    script("companionBatteries", {recordedReply("iphone-with-watch-companion-battery")});
    // Both conditions have to hold. At an age of 60 s the Watch is due under the 30 s interval but
    // not under the 120 s one, so a read shows which interval was used.
    const struct {
        const char* name;
        bool mains;
        bool charging;
        bool due;
    } cases[] = {
        {"on battery", false, true, false},
        {"on mains, charging", true, true, true},
        {"on mains, not charging", true, false, false},
    };
    for (const auto& c : cases) {
        reset();
        setMains(c.mains);
        knownWatch(kRefreshWatchUDID, 60, storedBattery(0.5, c.charging, c.charging)); // between 30 and 120
        const auto before = service->count("companionBatteries");
        run({}, false, false);
        EXPECT_EQ(service->count("companionBatteries") - before, c.due ? 1u : 0u) << c.name;
    }
}

class CompanionRefreshOnUPowerTest : public CompanionRefreshTest {
protected:
    // The kernel's supplies are looked up in a folder that offers none, so the power source has to
    // come from the services on the bus.
    CompanionRefreshOnUPowerTest() { *hostPower = {.powerSupplyRoot = power.path() / "none"}; }
    // The folder is declared before the bus because members are built in that order and destroyed
    // in reverse: the bus needs the path when it starts, and the folder has to outlast it.
    WexTesting::TemporaryFolder busFolder;
    WexTesting::PrivateSessionBus bus{busFolder.path(), busFolder.path().string(), WexTesting::BusKind::system};
};

TEST_F(CompanionRefreshOnUPowerTest, UPowerAndPowerSaverDecideThePoweredInterval) {
    script("companionBatteries", {recordedReply("iphone-with-watch-companion-battery")});
    const platform::power::HostPower probe({.powerSupplyRoot = power.path() / "none"});
    // Being on AC is not enough: with the power-saver profile the Watch, 60 s old and charging,
    // waits for the long interval as it does on battery.
    const struct {
        const char* name;
        const char* upower;
        const char* profile;
        bool due;
    } cases[] = {
        {"on AC", R"({"OnBattery": false})", R"({"ActiveProfile": "balanced"})", true},
        {"power saver", R"({"OnBattery": false})", R"({"ActiveProfile": "power-saver"})", false},
        {"on battery", R"({"OnBattery": true})", R"({"ActiveProfile": "balanced"})", false},
    };
    for (const auto& c : cases) {
        // The mocks live for one turn of the loop. They are gone before the next case starts its
        // own with other values.
        WexTesting::DBusMock upower("upower", c.upower, WexTesting::BusKind::system);
        WexTesting::DBusMock profiles("power_profiles_daemon", c.profile, WexTesting::BusKind::system);
        // The mocks need a moment to appear on the bus. A separate probe with the same settings
        // waits until both answers arrive; a run started earlier would decide without them.
        ASSERT_TRUE(WexTesting::waitUntil(
            [&] { return probe.providingPowerSource().has_value() && probe.activePowerProfile().has_value(); }));
        reset();
        knownWatch(kRefreshWatchUDID, 60, storedBattery(0.5, true, true));
        const auto before = service->count("companionBatteries");
        run({}, false, false);
        EXPECT_EQ(service->count("companionBatteries") - before, c.due ? 1u : 0u) << c.name;
    }
}

} // namespace
} // namespace WexIMDClient
