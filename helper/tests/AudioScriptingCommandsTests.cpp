// The audio commands over the fixture's feed, facts and the fake helper:
// targets, refusals and their numbers, deferred records, and the order of the
// answer and the work it starts.

#include "helper/tests/ScriptCommandFixture.hpp"

#include "helper/Scripting/ScriptCodes.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

using namespace Testing;
using platform::xpc::XPCObject;
using WexFoundation::ListeningMode;
using Outcome = ScriptOperationResult::Outcome;
using Answer = WexUI::FakeHelper::Answer;

// A registry record and a live headset with modes and a data connection,
// the classic client knowing it in normal mode.
struct AudioFixture : ScriptCommandFixture {
    // The registry record and the live device share address(1), so the commands answer for "reg-1"
    // although the device in the feed is "live-1". The facts are keyed two ways: listening modes
    // and data connections by the live id, the classic client's states by address. A new fact
    // under the wrong key would not be found.
    AudioFixture() {
        remember("reg-1", "Studio", address(1));
        headset = device("live-1", "Studio", address(1));
        headset.isConnectedToHost = true;
        makeLive(headset);
        facts->listeningModes["live-1"] = {ListeningMode::normal, ListeningMode::noiseCancellation};
        facts->dataConnections = {"live-1"};
        // The classic client knows the headset, without a mode of its own.
        facts->classicStates[address(1)] = {.isConnected = true};
        // The fake's modes are written under its mutex, which stays held until the constructor
        // returns.
        WexBase::UnfairLockGuard lock(classic->mutex);
        classic->modes[address(1)] = ListeningMode::normal;
    }
    // Kept so that a case can copy it, change a field and make it live again under the same id, as
    // the toggle test does with the advertised mode.
    WexFoundation::Device headset;
};

// The numeric form of a mode, which the direct parameter takes as well as a name such as "anc".
XPCObject code(ListeningMode mode) { return XPCObject::uint64(static_cast<std::uint64_t>(scriptCode(mode))); }

// Each case runs the command once on a fresh fixture. Bad arguments and refused targets are
// answered at once and must leave the fake helper without calls; an accepted request returns no
// answer at first, and its record arrives later.
TEST(AudioScriptingCommands, SetListeningModeAnswersAsTheTargetAndChecksSay) {
    const auto anc = XPCObject::string("anc");
    struct Case {
        const char* name;
        XPCObject::Dictionary arguments;
        // Changes the fixture before the command runs; left empty, the headset stays connected, in
        // normal mode and offering noise cancellation.
        std::function<void(AudioFixture&)> prepare;
        // An immediate answer: a record or a script error; else the deferred record.
        std::optional<ScriptOperationResult> immediate;
        // Compared for every immediate answer, so a case that expects a refusal record also proves
        // that no error came with it.
        std::optional<ScriptError> error;
        // When this is set, the command must not answer at once, and the two fields above are not
        // looked at.
        std::optional<ScriptOperationResult> deferred;
    };
    const Case cases[] = {
        {"no mode", {}, {}, {}, scriptError(6, "Invalid argument: listening mode"), {}},
        {"unreadable mode", {{"mode", XPCObject::string("loud")}}, {}, {}, scriptError(6, "Invalid argument: listening mode"), {}},
        // The headset does not offer transparency: the direct parameter would be refused.
        {"\"mode\" wins over the direct parameter",
         {{"mode", anc}, {"direct", XPCObject::string("transparency")}}, {}, {}, {},
         operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        {"\"listening mode\" wins over the direct parameter",
         {{"listening mode", anc}, {"direct", XPCObject::string("transparency")}}, {}, {}, {},
         operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        {"a code as the direct parameter", {{"direct", code(ListeningMode::noiseCancellation)}}, {}, {}, {},
         operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        {"a named device that does not resolve", {{"mode", anc}, {"device", XPCObject::string("nope")}}, {}, {},
         scriptError(6, "Couldn't find a device matching \"nope\"."), {}},
        {"\"device\" wins over \"for\"",
         {{"mode", anc}, {"device", XPCObject::string("Studio")}, {"for", XPCObject::string("nope")}}, {}, {}, {},
         operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        {"\"for\" names the device", {{"mode", anc}, {"for", XPCObject::string("nope")}}, {}, {},
         scriptError(6, "Couldn't find a device matching \"nope\"."), {}},
        {"no target", {{"mode", anc}}, [](AudioFixture& f) { f.facts->dataConnections.clear(); },
         operationResult(Outcome::rejected, {}, "Couldn't find a connected headset for listening mode change."), {}, {}},
        {"the output route's headset without modes is the target and is refused", {{"mode", anc}},
         [](AudioFixture& f) {
             // This device has neither a registry record nor listening modes. The refusal
             // therefore names the live id "plain", and it shows that the output route is
             // preferred to the headset with the data connection, which could have taken the mode.
             f.makeLive(device("plain", "Plain", address(2)));
             f.facts->outputRoute = ScriptAudioRoute{.address = address(2)};
         },
         operationResult(Outcome::rejected, "plain", "The device does not support listening modes."), {}, {}},
        {"a route not in the feed falls back to the connected headset", {{"mode", anc}},
         [](AudioFixture& f) { f.facts->outputRoute = ScriptAudioRoute{.address = address(9)}; }, {}, {},
         operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        {"a mode the headset does not offer", {{"mode", XPCObject::string("adaptive")}}, {},
         operationResult(Outcome::rejected, "reg-1", "The requested listening mode is not supported by this device."), {}, {}},
        {"the helper fails", {{"mode", anc}}, [](AudioFixture& f) { f.fake->setAnswer(Answer::error); }, {}, {},
         operationResult(Outcome::failed, "reg-1", WexUI::FakeHelper::kFailureReason, true)},
        {"the classic client's mode is reported over the record's", {{"mode", anc}},
         [](AudioFixture& f) { f.facts->classicStates[address(1)].listeningMode = ListeningMode::transparency; }, {}, {},
         operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::transparency)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFixture fixture;
        if (c.prepare) c.prepare(fixture);
        const auto answer = fixture.run("SetListeningMode", c.arguments);
        // The deferred path ends with the loop's continue, so the check for an idle helper below
        // applies to immediate answers alone.
        if (c.deferred) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(fixture.deferredAnswer(1).result, c.deferred->asScriptRecord());
            continue;
        }
        // The lines below dereference the answer, so a missing one has to end the test here.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, c.error);
        if (c.immediate) EXPECT_EQ(answer->result, c.immediate->asScriptRecord());
        // Work already queued on the main queue gets its turn first; otherwise an empty call list
        // could just mean that a call had not been made yet.
        fixture.drainMain();
        EXPECT_TRUE(fixture.fake->calls().values().empty());
    }
}

// The command needs the current mode before it can pick the next one. With normal and noise
// cancellation on offer and the service reporting normal, the next is noise cancellation. A
// missing target or a headset unknown to the classic client is refused at once, while a failing
// service shows up in the deferred record.
TEST(AudioScriptingCommands, ToggleListeningModeAsksTheClassicServiceForTheCurrentMode) {
    struct Case {
        const char* name;
        std::function<void(AudioFixture&)> prepare;
        std::optional<ScriptOperationResult> immediate;
        std::optional<ScriptOperationResult> deferred;
    };
    const Case cases[] = {
        {"the next mode of the cycle", {}, {}, operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        // The advertisement says noise cancellation; the service says normal.
        {"the service's mode, not the advertisement's",
         [](AudioFixture& f) {
             auto advertised = f.headset;
             // Had the command started from this advertised mode, the step would have led away
             // from noise cancellation. Ending on it shows that the service's normal was the
             // starting point.
             advertised.currentListeningMode = ListeningMode::noiseCancellation;
             f.makeLive(advertised);
         },
         {}, operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation)},
        {"no target", [](AudioFixture& f) { f.facts->dataConnections.clear(); },
         operationResult(Outcome::rejected, {}, "Couldn't find a connected headset for listening mode change."), {}},
        {"unknown to the classic client", [](AudioFixture& f) { f.facts->classicStates.clear(); },
         operationResult(Outcome::rejected, "reg-1", "The Bluetooth headset is unavailable."), {}},
        {"the service fails",
         [](AudioFixture& f) {
             // The guard ends with the lambda, so the mutex is free again by the time the command
             // asks the service.
             WexBase::UnfairLockGuard lock(f.classic->mutex);
             f.classic->failFetch = true;
         },
         {}, operationResult(Outcome::failed, "reg-1", "The classic service failed.", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFixture fixture;
        if (c.prepare) c.prepare(fixture);
        const auto answer = fixture.run("ToggleListeningMode");
        if (c.deferred) {
            ASSERT_FALSE(answer);
            EXPECT_EQ(fixture.deferredAnswer(1).result, c.deferred->asScriptRecord());
        } else {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result, c.immediate->asScriptRecord());
        }
    }
    // Named: the headset not connected, and a name that does not resolve.
    AudioFixture fixture;
    // Only the data connection goes away; the classic state and isConnectedToHost still say
    // connected. A named headset is then found but refused with its own message, unlike the
    // unnamed case above, where no target is found.
    fixture.facts->dataConnections.clear();
    EXPECT_EQ(fixture.run("ToggleListeningMode", {{"direct", XPCObject::string("Studio")}})->result,
              operationResult(Outcome::rejected, "reg-1", "The device must be connected before its listening mode can be changed.")
                  .asScriptRecord());
    EXPECT_EQ(fixture.run("ToggleListeningMode", {{"direct", XPCObject::string("nope")}})->error,
              scriptError(6, "Couldn't find a device matching \"nope\"."));
    // Declared after the fixture, so the mutex is released before the fixture that owns the fake
    // is destroyed.
    WexBase::UnfairLockGuard lock(fixture.classic->mutex);
    EXPECT_TRUE(fixture.classic->sets.empty());
}

// Both commands run on one fixture, so its log shows how their answers and their work interleave.
TEST(AudioScriptingCommands, SpatialAudioCommandsRefuseWithError9AndAnswerBeforeTheirWork) {
    const auto headed = XPCObject::string("head tracked");
    struct Case {
        const char* name;
        // Absent and present without an address are different inputs that must give the same
        // refusal.
        std::optional<ScriptAudioRoute> route;
        std::optional<std::string> refusal;
    };
    // The speakers fail only for not being in the feed, and the headset's first route only for
    // lacking spatial audio, so each message is tied to one condition. The empty route lacks
    // spatial audio too, yet the missing address is what gets reported.
    const Case cases[] = {
        {"no route", std::nullopt, "There is no current audio output route."},
        {"a route without an address", ScriptAudioRoute{}, "There is no current audio output route."},
        {"the built-in speakers", ScriptAudioRoute{.address = address(9), .supportsSpatialAudio = true},
         "The current audio output route is not available in Wexlo's device feed."},
        {"a route without spatial audio", ScriptAudioRoute{.address = address(1)},
         "The current output route does not support Spatial Audio."},
        {"the headset's route", ScriptAudioRoute{.address = address(1), .supportsSpatialAudio = true}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioFixture fixture;
        fixture.facts->outputRoute = c.route;
        // The two parameters disagree on purpose: the log below must show head tracking, so "mode"
        // wins over the direct "off".
        const auto set = fixture.run("SetSpatialAudioMode", {{"mode", headed}, {"direct", XPCObject::string("off")}});
        const auto toggle = fixture.run("ToggleSpatialAudioMode");
        ASSERT_TRUE(set && toggle);
        if (c.refusal) {
            EXPECT_EQ(set->error, scriptError(9, *c.refusal));
            EXPECT_EQ(toggle->error, scriptError(9, *c.refusal));
            fixture.drainMain();
            // Two answers and nothing else: a refused command starts no work.
            EXPECT_EQ(fixture.log->values(), (std::vector<std::string>{"answer", "answer"}));
            continue;
        }
        EXPECT_EQ(set->result, XPCObject::boolean(true));
        EXPECT_EQ(toggle->result, XPCObject::boolean(true));
        // The toggle's action is waited for and the main queue drained before the log is read, or
        // its last entries might be missing. Each answer must stand before the work of its own
        // command.
        fixture.actionRuns->waitFor(1);
        fixture.drainMain();
        EXPECT_EQ(fixture.log->values(),
                  (std::vector<std::string>{"answer", "spatial:Stereo: Head Tracked / Multichannel: Head Tracked", "answer",
                                            "action:ToggleSpatialAudioMode"}));
    }
    AudioFixture fixture;
    // A mode that can't be read is an argument error, 6, distinct from the 9 given for an
    // unsuitable route.
    EXPECT_EQ(fixture.run("SetSpatialAudioMode", {{"mode", XPCObject::string("sideways")}})->error,
              scriptError(6, "Invalid argument: spatial audio mode"));
}

} // namespace
} // namespace WexloHelper
