// The connection commands over the fixture: refusals and their numbers, the
// headset request and the accessory's 30 s, cancellations, answers that come
// twice or off the main thread, and the headset choices.

#include "helper/tests/ScriptCommandFixture.hpp"

#include "helper/Scripting/ConnectionScriptingCommands.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

using namespace Testing;
using namespace std::chrono_literals;
using platform::xpc::XPCObject;
using WexFoundation::DeviceKind;
using WexFoundation::ListeningMode;
using Outcome = ScriptOperationResult::Outcome;
using Answer = WexUI::FakeHelper::Answer;

// A remembered headset (not connected, with two modes) and a paired
// accessory the classic client knows, both live.
struct ConnectionFixture : ScriptCommandFixture {
    // The headset has two IDs joined by one address: "reg-1" in the registry and "live-1" as a
    // live device. Results name the first, while the facts and the helper's requests use the
    // second. The classic client's states go by address.
    ConnectionFixture() {
        remember("reg-1", "Studio", address(1));
        headset = device("live-1", "Studio", address(1));
        makeLive(headset);
        // Adaptive is left out on purpose of the refusal tests: asking for it has to fail on this
        // headset.
        facts->listeningModes["live-1"] = {ListeningMode::normal, ListeningMode::noiseCancellation};
        facts->classicStates[address(1)] = {.isConnected = false, .listeningMode = ListeningMode::noiseCancellation};
        keyboard = device("kbd", "Keyboard", address(3), DeviceKind::accessory);
        makeLive(keyboard);
        facts->classicStates[address(3)] = {.isConnected = false};
    }
    // Kept so that a test can copy a device, change one property and make it live again.
    WexFoundation::Device headset;
    WexFoundation::Device keyboard;
};

const XPCObject studioName = XPCObject::string("Studio");
const XPCObject keyboardName = XPCObject::string("Keyboard");

// Two kinds of refusal: a missing or unreadable argument gives an error with number 6, while a
// readable request that does not suit the device gives a "rejected" record and no error.
TEST(ConnectionScriptingCommands, ConnectDeviceRefusesBeforeItAsks) {
    struct Case {
        const char* name;
        XPCObject::Dictionary arguments;
        std::function<void(ConnectionFixture&)> prepare;
        // A case sets either the record or the error. An empty error is compared too, so a record
        // case also proves that no error came with it.
        std::optional<ScriptOperationResult> record;
        std::optional<ScriptError> error;
    };
    // The keyboard row has valid options, and the headset row a readable mode, so those two reach
    // the checks on the device itself; the unreadable ones stop before them.
    const Case cases[] = {
        {"no device", {}, {}, {}, scriptError(6, "A device must be specified.")},
        {"a device that does not resolve", {{"direct", XPCObject::string("nope")}}, {}, {},
         scriptError(6, "Couldn't find a device matching \"nope\".")},
        // The listening mode is tested first.
        {"both options unreadable",
         {{"direct", studioName}, {"listening mode", XPCObject::string("x")}, {"microphone enabled", XPCObject::string("yes")}},
         {}, {}, scriptError(6, "Invalid argument: listening mode")},
        {"an unreadable microphone state", {{"direct", studioName}, {"microphone enabled", XPCObject::string("yes")}}, {}, {},
         scriptError(6, "Invalid argument: microphone enabled")},
        {"an already connected headset", {{"direct", studioName}},
         [](ConnectionFixture& f) {
             // The rest of the device stays the same, so the connection state alone causes the
             // refusal.
             auto connected = f.headset;
             connected.isConnectedToHost = true;
             f.makeLive(connected);
         },
         operationResult(Outcome::rejected, "reg-1", "The device is already connected."), {}},
        {"a phone", {{"direct", XPCObject::string("Phone")}},
         [](ConnectionFixture& f) { f.makeLive(device("phone", "Phone", address(4), DeviceKind::mobile)); },
         operationResult(Outcome::rejected, "phone", "Only headsets and paired Bluetooth accessories can be connected."), {}},
        {"an accessory not paired", {{"direct", keyboardName}},
         [](ConnectionFixture& f) {
             auto unpaired = f.keyboard;
             unpaired.isPaired = false;
             f.makeLive(unpaired);
         },
         operationResult(Outcome::rejected, "kbd", "The Bluetooth accessory is not paired with this computer."), {}},
        // Valid options, refused all the same on an accessory.
        {"options on an accessory", {{"direct", keyboardName}, {"microphone enabled", XPCObject::boolean(true)}}, {},
         operationResult(Outcome::rejected, "kbd", "Listening mode and microphone options only apply to headsets."), {}},
        // The headset need not be connected for this check.
        {"a mode the headset does not offer", {{"direct", studioName}, {"listening mode", XPCObject::string("adaptive")}}, {},
         operationResult(Outcome::rejected, "reg-1", "The requested listening mode is not supported by this device."), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionFixture fixture;
        if (c.prepare) c.prepare(fixture);
        const auto answer = fixture.run("ConnectDevice", c.arguments);
        // A refusal comes within the call; a deferred answer would leave this empty.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, c.error);
        if (c.record) EXPECT_EQ(answer->result, c.record->asScriptRecord());
        // Work that a refused command had wrongly queued gets its turn here, before the fakes are
        // checked for calls.
        fixture.drainMain();
        EXPECT_TRUE(fixture.fake->calls().values().empty());
        // The classic client's records are guarded by its mutex, which is held to the end of the
        // round.
        WexBase::UnfairLockGuard lock(fixture.classic->mutex);
        EXPECT_TRUE(fixture.classic->timeouts.empty());
    }
}

TEST(ConnectionScriptingCommands, AHeadsetConnectionResumesOnceOnTheMainQueue) {
    // An applied connection carries true and the listening mode in its record; the failed one
    // below carries false and the helper's reason, with no mode.
    const auto applied = operationResult(Outcome::applied, "reg-1", {}, true, ListeningMode::noiseCancellation);
    struct Case {
        const char* name;
        Answer answer;
        ScriptOperationResult expected;
    };
    const Case cases[] = {
        {"success", Answer::now, applied},
        // The fake answers the second time with a cancellation: dropped.
        {"a completion twice", Answer::twice, applied},
        {"a completion off the main thread", Answer::offThread, applied},
        {"a failure", Answer::error, operationResult(Outcome::failed, "reg-1", WexUI::FakeHelper::kFailureReason, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionFixture fixture;
        fixture.fake->setAnswer(c.answer);
        // An empty return means that the command has deferred its answer. "anc" is read as noise
        // cancellation.
        EXPECT_FALSE(fixture.run("ConnectDevice", {{"direct", studioName}, {"listening mode", XPCObject::string("anc")},
                                                   {"microphone enabled", XPCObject::boolean(false)}}));
        // The fixture's responder checks that each answer comes on the main queue.
        EXPECT_EQ(fixture.deferredAnswer(1).result, c.expected.asScriptRecord());
        // A second completion still on the queue would show up as a second answer, so the queue is
        // emptied before the count.
        fixture.drainMain();
        EXPECT_EQ(fixture.answers.values().size(), 1u);
    }
}

// Answers every connection with a cancellation, as a user who cancels.
struct UserCancellingHelper final : WexUI::FakeHelper {
    // The request is recorded before the reply, so a test that has seen the answer can read the
    // request without waiting.
    void connect(const WexCore::HeadsetConnectionRequest& request, Reply<WexUI::ConnectionResponse> reply) override {
        requests.push(request);
        reply(WexUI::ConnectionResponse::cancelled());
    }
    WexTesting::Inbox<WexCore::HeadsetConnectionRequest> requests;
};

TEST(ConnectionScriptingCommands, AHeadsetConnectionCancelledByTheUserCarriesTheOptions) {
    ConnectionFixture fixture;
    // Kept under its own type as well, because the recorded requests belong to this helper. It
    // replaces the fake before the command runs.
    const auto helper = std::make_shared<UserCancellingHelper>();
    fixture.fake = helper;
    EXPECT_FALSE(fixture.run("ConnectDevice", {{"direct", studioName}, {"listening mode", XPCObject::string("anc")},
                                               {"microphone enabled", XPCObject::boolean(false)}}));
    // A cancellation by the user is an outcome with its own record, not an error and not a
    // failure.
    EXPECT_EQ(fixture.deferredAnswer(1).result,
              operationResult(Outcome::cancelled, "reg-1", "The connection was cancelled.", false).asScriptRecord());
    const auto request = helper->requests.values().at(0);
    // The request goes to the live device's ID, although the result above names the registry's.
    EXPECT_EQ(request.target(), WexCore::HeadsetConnectionRequest::Target::deviceID("live-1"));
    EXPECT_EQ(request.listeningMode(), ListeningMode::noiseCancellation);
    // The script's false becomes an explicit "disabled", which differs from leaving the microphone
    // option out.
    EXPECT_EQ(request.microphoneState(), WexCore::HeadsetConnectionRequest::MicrophoneState::disabled);
}

TEST(ConnectionScriptingCommands, AnAccessoryHas30SecondsWhileOtherCallsGoOn) {
    ConnectionFixture fixture;
    EXPECT_FALSE(fixture.run("ConnectDevice", {{"direct", keyboardName}}));
    // The clock must not move before both timers are set: a timer started after the advance would
    // count its 30 s from the later time.
    fixture.clock.waitForPendingTimers(2); // the bridge's time-out and the client's
    {
        // The block gives the lock back before the next command runs.
        WexBase::UnfairLockGuard lock(fixture.classic->mutex);
        EXPECT_EQ(fixture.classic->timeouts, std::vector<double>{accessoryConnectionTimeout});
    }
    // The main queue is free: another command answers meanwhile.
    const auto other = fixture.run("ConnectToFavoriteHeadset");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->result, operationResult(Outcome::rejected, {}, "No favorite headset is configured.").asScriptRecord());
    fixture.clock.advance(29s);
    fixture.drainMain();
    // The one answer is the other command's. At 29 s the connection is still pending.
    EXPECT_EQ(fixture.answers.values().size(), 1u);
    // 29 + 1 reaches the 30 s.
    fixture.clock.advance(1s);
    // Answers are counted together, immediate ones included, so the late one is the second.
    EXPECT_EQ(fixture.deferredAnswer(2).result,
              operationResult(Outcome::failed, "kbd", "The Bluetooth accessory connection failed.", false).asScriptRecord());

    // The same command with an accessory that connects: the answer comes without the clock being
    // moved.
    ConnectionFixture connecting;
    connecting.classic->accessoryConnects = true;
    EXPECT_FALSE(connecting.run("ConnectDevice", {{"direct", keyboardName}}));
    EXPECT_EQ(connecting.deferredAnswer(1).result, operationResult(Outcome::applied, "kbd", {}, true).asScriptRecord());
}

TEST(ConnectionScriptingCommands, DisconnectAndCancel) {
    ConnectionFixture fixture;
    auto connected = fixture.headset;
    connected.isConnectedToHost = true;
    fixture.makeLive(connected);
    // Being connected is not enough for this test: the facts also have to list the live ID as one
    // that can be disconnected.
    fixture.facts->disconnectable = {"live-1"};
    EXPECT_FALSE(fixture.run("DisconnectDevice", {{"direct", studioName}}));
    EXPECT_EQ(fixture.deferredAnswer(1).result, operationResult(Outcome::applied, "reg-1", {}, false).asScriptRecord());
    // The keyboard is known but not connected, so the refusal is a record, given at once; without
    // a device, the next command gives an error.
    EXPECT_EQ(fixture.run("DisconnectDevice", {{"direct", keyboardName}})->result,
              operationResult(Outcome::rejected, "kbd", "The device is not connected.").asScriptRecord());
    EXPECT_EQ(fixture.run("DisconnectDevice")->error, scriptError(6, "A device must be specified."));

    // Cancelling answers true whether or not anything was pending.
    EXPECT_EQ(fixture.run("CancelDeviceConnection")->result, XPCObject::boolean(true));
    EXPECT_EQ(fixture.run("CancelDeviceConnection", {{"direct", studioName}})->result, XPCObject::boolean(true));
    EXPECT_EQ(fixture.run("CancelDeviceConnection", {{"direct", keyboardName}})->error,
              scriptError(6, "Only pending headset connections can be cancelled."));
    // The cancel commands answer at once, so their calls to the helper may come after the answers.
    fixture.fake->calls().waitFor(3);
    // Without a device the pending connection is cancelled, and with a headset that headset's. The
    // exact list also shows that the three refused commands never reached the helper.
    EXPECT_EQ(fixture.fake->calls().values(),
              (std::vector<std::string>{"disconnect", "cancelPendingConnection", "cancelConnection"}));
}

TEST(ConnectionScriptingCommands, TheCommandsThatChooseTheirHeadset) {
    // Exactly one of the two results is set in a case, and the loop reads the deferred one
    // whenever the immediate one is empty.
    struct Case {
        const char* name;
        const char* method;
        std::function<void(ConnectionFixture&)> prepare;
        std::optional<ScriptOperationResult> immediate;
        std::optional<ScriptOperationResult> deferred;
    };
    // Having nothing to choose is a rejection without a device ID, given at once. The fixture's
    // headset is live but not connected, which is why the disconnect command finds none until a
    // case connects it. A chosen favourite or nearest headset is a live device, yet the result
    // names its registry ID.
    const Case cases[] = {
        {"no favourite", "ConnectToFavoriteHeadset", {},
         operationResult(Outcome::rejected, {}, "No favorite headset is configured."), {}},
        {"no nearest", "ConnectToNearestHeadset", {},
         operationResult(Outcome::rejected, {}, "Wexlo couldn't resolve a nearest headset."), {}},
        {"only disconnected headsets", "DisconnectFromHeadset", {},
         operationResult(Outcome::rejected, {}, "There is no connected headset to disconnect."), {}},
        {"the favourite", "ConnectToFavoriteHeadset", [](ConnectionFixture& f) { f.favorite = f.headset; }, {},
         operationResult(Outcome::applied, "reg-1", {}, true)},
        {"the nearest", "ConnectToNearestHeadset", [](ConnectionFixture& f) { f.nearest = f.headset; }, {},
         operationResult(Outcome::applied, "reg-1", {}, true)},
        {"a connected headset", "DisconnectFromHeadset",
         [](ConnectionFixture& f) {
             auto connected = f.headset;
             connected.isConnectedToHost = true;
             f.makeLive(connected);
             f.facts->disconnectable = {"live-1"};
         },
         {}, operationResult(Outcome::applied, "reg-1", {}, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionFixture fixture;
        if (c.prepare) c.prepare(fixture);
        const auto answer = fixture.run(c.method);
        if (c.immediate) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->result, c.immediate->asScriptRecord());
        } else {
            // An immediate answer would also count as the first one below, so it has to be ruled
            // out here.
            ASSERT_FALSE(answer);
            EXPECT_EQ(fixture.deferredAnswer(1).result, c.deferred->asScriptRecord());
        }
    }
}

} // namespace
} // namespace WexloHelper
