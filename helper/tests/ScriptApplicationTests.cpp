// The application object: device snapshots and their keys, the Spatial
// Audio mode read and set, the application record, and the count command.

#include "helper/tests/BatteryScriptingFixture.hpp"

#include <gtest/gtest.h>

#include <set>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace WexFoundation;
using platform::xpc::XPCObject;

// Drives the scripting application object through fixtures that share nothing between tests. A
// test first remembers devices or makes them live, then sets the facts the object reads, such as
// the output route or the spatial state, and only then asks for a value or runs a command. Results
// are compared as XPC values, some as the application builds them and some after busForm has
// shaped them for the bus. keys() reduces a record to its key names, so order plays no part; it
// dereferences the entries, so the record must be a dictionary.
std::set<std::string> keys(const XPCObject& record) {
    std::set<std::string> names;
    for (const auto& [key, value] : *record.dictionaryEntries()) names.insert(key);
    return names;
}

// A live headset with a case and two buds, remembered as "Buds1,1".
void addLiveBuds(BatteryScriptingFixture& fixture) {
    // The remembered record is "buds" and the live device "buds-live", so a test can tell which
    // identifier a result uses. Snapshots, the application record and count targets speak of
    // "buds"; the feed and the listening mode facts are keyed by "buds-live".
    fixture.rememberHeadset("buds", "Buds1,1", 1);
    auto live = device("buds-live", "Buds", address(1));
    live.model = "Buds1,1";
    live.productId = kBudsProductID;
    // The device has a current mode, but the facts list no modes for it yet. Snapshots therefore
    // show a null listeningMode until a test fills facts->listeningModes.
    live.currentListeningMode = ListeningMode::normal;
    // Given as left, right, case, with levels as fractions. Snapshots put the case first and give
    // levels in percent, so the order and the scale are both put to the test.
    live.batteries = {Battery(Battery::Position::leftBud, 0.4, false), Battery(Battery::Position::rightBud, 0.6, false),
                      Battery(Battery::Position::chargingCase, 1.0, true)};
    fixture.makeLive(live);
}

TEST(ScriptApplication, SnapshotsHoldEveryKeyAndTheBusDropsOnlyAMissingListeningMode) {
    BatteryScriptingFixture fixture;
    // Remembered but never made live: it counts in devices() and stays out of
    // liveDeviceSnapshots(), before and after the buds arrive.
    fixture.remember("away", "Away", address(5));
    EXPECT_EQ(fixture.application->liveDeviceSnapshots(), XPCObject::array());
    EXPECT_EQ(fixture.application->devices().size(), 1u);

    addLiveBuds(fixture);
    const auto snapshots = fixture.application->liveDeviceSnapshots();
    ASSERT_EQ(snapshots.arrayElements()->size(), 1u);
    const auto& snapshot = snapshots.arrayElements()->front();
    // The exact set of 25 keys, so a key added to the snapshot fails the comparison just as a lost
    // one does.
    const std::set<std::string> deviceKeys{
        "id", "name", "kind", "model", "brand", "address", "connected", "nearby", "distance", "source", "audioState",
        "inputRoute", "outputRoute", "listeningMode", "supportedListeningModes", "pinned", "favorite", "supportedActions",
        "leftBudInEar", "rightBudInEar", "anyBudInEar", "anyBudInCase", "caseLidClosed", "batterySnapshots",
        "batteryAlertSnapshots"};
    EXPECT_EQ(keys(snapshot), deviceKeys);
    EXPECT_EQ(snapshot.dictionaryEntries()->at("id"), XPCObject::string("buds"));
    // An unknown mode is a null value under a present key; the key itself is not left out at this
    // stage.
    EXPECT_TRUE(snapshot.dictionaryEntries()->at("listeningMode").isNull());
    const auto& batteries = *snapshot.dictionaryEntries()->at("batterySnapshots").arrayElements();
    ASSERT_EQ(batteries.size(), 3u);
    for (const auto& battery : batteries) {
        EXPECT_EQ(keys(battery), (std::set<std::string>{"position", "level", "chargingState", "low", "unreliable"}));
    }
    // The case comes first although it was given last. The left bud follows, and its 0.4 reads as
    // 40 on the next line.
    EXPECT_EQ(batteries[0].dictionaryEntries()->at("position"), XPCObject::uint64(ScriptCodes::positionChargingCase));
    EXPECT_EQ(batteries[1].dictionaryEntries()->at("level"), XPCObject::double_(40));
    const auto& alerts = *snapshot.dictionaryEntries()->at("batteryAlertSnapshots").arrayElements();
    ASSERT_EQ(alerts.size(), 4u);
    for (const auto& alert : alerts) {
        EXPECT_EQ(keys(alert), (std::set<std::string>{"kind", "position", "threshold", "enabled"}));
    }
    EXPECT_EQ(alerts[2].dictionaryEntries()->at("threshold"), XPCObject::double_(15));

    // D-Bus has no null value, so busForm drops the entry that holds one. The other 24 keys must
    // survive.
    auto expected = deviceKeys;
    expected.erase("listeningMode");
    EXPECT_EQ(keys(ScriptingCommandMethods::busForm(snapshots).arrayElements()->front()), expected);
    // With modes listed under the live identifier, listeningMode gets a value, and fresh snapshots
    // keep all 25 keys in the bus form too.
    fixture.facts->listeningModes["buds-live"] = {ListeningMode::normal, ListeningMode::transparency};
    EXPECT_EQ(keys(fixture.application->liveDeviceSnapshots().arrayElements()->front()), deviceKeys);
    EXPECT_EQ(keys(ScriptingCommandMethods::busForm(fixture.application->liveDeviceSnapshots()).arrayElements()->front()),
              deviceKeys);
}

// A spatial state, when there is one, decides alone: the count 2 picks its stereo setting and 3
// its multichannel one. Without a state the router's multichannel setting comes before its stereo
// setting, and with neither set the mode is off.
TEST(ScriptApplication, SpatialAudioModeFollowsTheStateElseTheRouterSettings) {
    using Mode = SpatialAudioMode;
    struct Row {
        const char* name;
        std::optional<ScriptSpatialAudioState> state;
        SpatialAudioSettings router;
        ScriptCode expected;
    };
    // In the first row the state says 2 channels with stereo head tracked, so the router's fixed
    // setting is passed over. In the third the state has only a multichannel setting; for 2
    // channels that is no substitute, and the result is off.
    const Row rows[] = {
        {"stereo content", ScriptSpatialAudioState{2, {.stereo = Mode::headTracked, .multichannel = Mode::off}},
         {.multichannel = Mode::fixed}, ScriptCodes::spatialHeadTracked},
        {"multichannel content", ScriptSpatialAudioState{3, {.stereo = Mode::headTracked, .multichannel = Mode::fixed}}, {},
         ScriptCodes::spatialFixed},
        {"stereo content unset", ScriptSpatialAudioState{2, {.multichannel = Mode::fixed}}, {}, ScriptCodes::spatialOff},
        {"router multichannel set", std::nullopt, {.stereo = Mode::headTracked, .multichannel = Mode::fixed},
         ScriptCodes::spatialFixed},
        {"router stereo only", std::nullopt, {.stereo = Mode::headTracked}, ScriptCodes::spatialHeadTracked},
        {"nothing", std::nullopt, {}, ScriptCodes::spatialOff},
    };
    for (const auto& row : rows) {
        // A new fixture for each row, so that no state or router setting of an earlier row can
        // decide a later one.
        BatteryScriptingFixture fixture;
        fixture.facts->spatialState = row.state;
        fixture.facts->routerSpatialSettings = row.router;
        EXPECT_EQ(scriptCode(fixture.application->spatialAudioMode()), row.expected) << row.name;
    }
}

TEST(ScriptApplication, SetsSpatialAudioOnlyOnALiveOutputAndAnswersItsRecord) {
    BatteryScriptingFixture fixture;
    addLiveBuds(fixture);
    // Taken from the feed, so the favorite carries the live identifier; the record at the end must
    // still name it "buds".
    fixture.favorite = fixture.feed->device(std::string("buds-live"));
    fixture.inputLock = true;
    // Runs the property command on the main queue and returns its answer. The callback writes to a
    // local by reference, so the command has to answer before the inner function returns.
    const auto call = [&](const std::string& name, ScriptValue value) {
        return fixture.main.sync([&] {
            ScriptCommandAnswer got;
            ScriptCommandContext command({}, {}, [&](ScriptCommandAnswer a) { got = std::move(a); });
            ScriptingApplicationCommands(*fixture.application).setApplicationProperty(command, name, value);
            return got;
        });
    };
    // The output on the computer's speakers: no live device there.
    fixture.facts->outputRoute = ScriptAudioRoute{.address = address(7), .supportsSpatialAudio = true};
    EXPECT_EQ(call("spatialAudioMode", ScriptValue::text("fixed")).error,
              scriptError(9, "There is no current Wexlo audio output route."));
    // The route is now at the buds' own address, which gets past the live device check and lets
    // the missing Spatial Audio support be the reason for the refusal.
    fixture.facts->outputRoute = ScriptAudioRoute{.address = address(1), .supportsSpatialAudio = false};
    EXPECT_EQ(call("spatialAudioMode", ScriptValue::text("fixed")).error,
              scriptError(9, "The current output route does not support Spatial Audio."));
    fixture.facts->outputRoute = ScriptAudioRoute{.address = address(1), .supportsSpatialAudio = true};
    // A mode that cannot be read is not an error, but it applies nothing either: the log below
    // holds no entry for it.
    EXPECT_EQ(call("spatialAudioMode", ScriptValue::text("sideways")).error, std::nullopt);
    EXPECT_EQ(call("volume", ScriptValue::number(3)).error, scriptError(6, "Invalid argument: volume"));
    EXPECT_EQ(call("spatialAudioMode", ScriptValue::text("head tracked")).error, std::nullopt);
    // Lets work still queued on the main queue run before the log is read.
    fixture.drainMain();
    // One entry for five calls: the two refused routes, the unreadable mode and the unknown
    // property left no trace. The single mode given is applied to stereo and multichannel alike.
    EXPECT_EQ(fixture.log->values(), (std::vector<std::string>{"spatial:Stereo: Head Tracked / Multichannel: Head Tracked"}));

    const auto record = fixture.main.sync([&] {
        ScriptCommandAnswer got;
        ScriptCommandContext command({}, {}, [&](ScriptCommandAnswer a) { got = std::move(a); });
        ScriptingApplicationCommands(*fixture.application).application(command);
        return ScriptingCommandMethods::busForm(*got.result);
    });
    // The output device is found by the route's address and named by its remembered identifier.
    // The mode is still off after the set above, because it is read from the facts, and this test
    // gave them neither a spatial state nor router settings.
    EXPECT_EQ(record, XPCObject::dictionary({{"currentOutputDevice", XPCObject::string("buds")},
                                             {"favoriteHeadset", XPCObject::string("buds")},
                                             {"audioInputLockEnabled", XPCObject::boolean(true)},
                                             {"desktopWidgetsFloating", XPCObject::boolean(false)},
                                             {"spatialAudioMode", XPCObject::uint64(ScriptCodes::spatialOff)}}));
}

// Despite its name the look-up also takes a device's full name: "Studio Right" leads to "two". A
// text that only begins both names, or a value that is no text, gives an empty result in place of
// an error.
TEST(ScriptApplication, UniqueIdentifierLookUpTakesAnyResolutionAndNeverFails) {
    BatteryScriptingFixture fixture;
    fixture.remember("one", "Studio Left", address(1));
    fixture.remember("two", "Studio Right", address(2));
    EXPECT_EQ(fixture.application->valueInDevicesWithUniqueID(ScriptValue::text("Studio Right"))->snapshot().id, "two");
    EXPECT_FALSE(fixture.application->valueInDevicesWithUniqueID(ScriptValue::text("Studio")));
    EXPECT_FALSE(fixture.application->valueInDevicesWithUniqueID(ScriptValue::number(1)));
}

TEST(CountCommand, CountsByClassThenPlainly) {
    BatteryScriptingFixture fixture;
    addLiveBuds(fixture);
    // This headset and the plain device are remembered without being made live, and both still
    // count: three devices in all, and 4 + 2 = 6 alerts.
    fixture.rememberHeadset("head", "Head1,1", 2);
    fixture.remember("plain", "Plain", address(3));
    const auto text = [](const char* value) { return XPCObject::string(value); };
    // A reference to one element of a device's list, as it arrives in the arguments. The index
    // starts at 0: index 2 is the last of the buds' three batteries, while index 0 is already past
    // the end of the empty list of "head".
    const auto reference = [](const char* device, const char* key, std::uint64_t index) {
        return XPCObject::dictionary({{"device", XPCObject::string(device)},
                                      {"key", XPCObject::string(key)},
                                      {"index", XPCObject::int64(std::int64_t(index))}});
    };
    const auto u = [](ScriptCode code) { return XPCObject::uint64(code); };
    // With a known class, a device adds its elements of that class and a reference adds itself if
    // it is of that class: in the mixed list the buds give 3 batteries and the reference 1, so 4.
    // Without a class each object counts as one. A class that is not known gives 0 for a list, 1
    // for a single object and an error when there is no target.
    struct Row {
        const char* name;
        XPCObject::Dictionary arguments;
        // Either the count or the text of the error; every row that fails expects error number 6.
        std::variant<std::int64_t, std::string> expected;
    };
    // buds: 3 batteries (case, left, right), 4 alerts; head: 0 batteries, 2 alerts; plain: none.
    const Row rows[] = {
        {"devices", {{"each", u(ScriptCodes::device)}}, 3},
        {"devices by letters, a device given", {{"each", text("WXdv")}, {"direct", text("buds")}}, 1},
        {"all batteries", {{"each", u(ScriptCodes::battery)}}, 3},
        {"all alerts", {{"kocl", u(ScriptCodes::batteryAlert)}}, 6},
        {"one device's alerts", {{"each", u(ScriptCodes::batteryAlert)}, {"direct", text("buds")}}, 4},
        {"two devices' batteries",
         {{"each", u(ScriptCodes::battery)}, {"direct", XPCObject::array({text("buds"), text("head")})}}, 3},
        {"two devices, a foreign class",
         {{"each", text("WXzz")}, {"direct", XPCObject::array({text("buds"), text("head")})}}, 0},
        {"a device, a foreign class", {{"each", text("WXzz")}, {"direct", text("buds")}}, 1},
        {"a battery reference", {{"each", u(ScriptCodes::battery)}, {"direct", reference("buds", "batteries", 2)}}, 1},
        {"alert references as batteries",
         {{"each", u(ScriptCodes::battery)},
          {"direct", XPCObject::array({reference("buds", "batteryAlerts", 0), reference("head", "batteryAlerts", 1)})}}, 0},
        {"a mixed list", {{"each", u(ScriptCodes::battery)}, {"direct", XPCObject::array({text("buds"), reference("buds", "batteries", 0)})}}, 4},
        {"no class, a list", {{"direct", XPCObject::array({text("buds"), text("head"), reference("buds", "batteries", 0)})}}, 3},
        {"no class, one object", {{"direct", text("plain")}}, 1},
        {"nothing countable", {}, std::string("Invalid argument: count target")},
        {"a foreign class alone", {{"each", text("WXzz")}}, std::string("Invalid argument: count target")},
        {"an index past the list", {{"each", u(ScriptCodes::battery)}, {"direct", reference("head", "batteries", 0)}},
         std::string("Invalid argument: index")},
        {"an unknown device", {{"direct", text("nowhere")}}, std::string("Couldn't find a device matching \"nowhere\".")},
    };
    for (const auto& row : rows) {
        const auto answer = fixture.run("Count", row.arguments);
        // The count must be answered at once, within run(). The assertion ends the test otherwise,
        // since the lines below dereference the answer.
        ASSERT_TRUE(answer) << row.name;
        if (const auto* count = std::get_if<std::int64_t>(&row.expected)) {
            EXPECT_EQ(answer->error, std::nullopt) << row.name;
            EXPECT_EQ(answer->result, XPCObject::int64(*count)) << row.name;
        } else {
            EXPECT_EQ(answer->error, scriptError(6, std::get<std::string>(row.expected))) << row.name;
        }
    }
}

} // namespace
} // namespace WexloHelper
