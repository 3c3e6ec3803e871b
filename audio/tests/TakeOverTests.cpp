/*
 * Tests how a Bluetooth headset's audio is taken over: winning arbitration, sending unhide
 * messages for its links, and making its devices the system defaults. The arbitration tests run
 * the step alone against a fake arbiter and a hand-driven clock. The others run the hijacker or a
 * whole connection against a fake audio system and a transport that records the messages sent.
 * Arbitration and hijacker objects work once, so a second run needs a new object.
 */
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"
#include "audio/ZorPods/ZorPodsArbitration.hpp"
#include "audio/ZorPods/ZorPodsAudioConnection.hpp"
#include "audio/ZorPods/ZorPodsHijacker.hpp"
#include "audio/tests/AudioTestFixture.hpp"

#include "platform/audio/RecordingAudioPluginTransport.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "testing/TemporaryFolder.hpp"

#include <future>

namespace WexAudio::testing {
namespace {

using WexBase::Value;
using Type = BTAudioHALClient::ConnectionType;

// The same address shows up in three spellings: lower case with colons in error texts, upper case
// with colons in plug-in messages, and upper case with dashes in device UIDs.
const WexFoundation::WCBluetoothAddress kAddress("00:1a:7d:da:71:13");

// An arbiter that answers from another thread, with an error when told to,
// and counts what it was asked.
class FakeArbiter final : public platform::audio::RoutingArbiter {
public:
    // Without an error each arbitration succeeds; with one, each completion carries it.
    explicit FakeArbiter(std::optional<std::string> error = std::nullopt) : error_(std::move(error)) {}
    void beginArbitration(Category, Completion completion) override {
        ++begun;
        // The thread holds its own copies of the completion and the error and never touches the
        // arbiter, so it may outlive it after the detach.
        std::thread([completion, error = error_] {
            std::this_thread::sleep_for(10ms);
            // The first argument stays true even with an error, so a failure seen by a test comes
            // from the error alone.
            completion(true, error);
        }).detach();
    }
    void leaveArbitration() override { ++left; }
    // Atomic because the wait-and-leave test runs the step on a std::async thread while the test's
    // own thread reads the counts.
    std::atomic<int> begun{0};
    std::atomic<int> left{0};

private:
    std::optional<std::string> error_;
};


class ArbitrationTest : public ::testing::Test {
protected:
    // Gives a new step on each call, since a step can be entered only once; steps of one test
    // share its defaults and clock.
    ZorPodsArbitration arbitration(std::shared_ptr<FakeArbiter> arbiter) {
        return ZorPodsArbitration({.arbiter = std::move(arbiter), .defaults = defaults_, .clock = clock_});
    }
    // Must be declared before defaults_, whose initializer uses this folder's path.
    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<platform::defaults::Defaults> defaults_ =
        platform::defaults::Defaults::open("group", folder_.path() / "Preferences");
    // Time moves only when a test advances it, so the one-second wait can be checked to the
    // millisecond.
    platform::dispatch::ManualClock clock_;
};

TEST_F(ArbitrationTest, EntersOnceAndStaysUnlessToldToWaitAndLeave) {
    const auto arbiter = std::make_shared<FakeArbiter>();
    auto step = arbitration(arbiter);
    step.enterArbitrationIfNeeded();
    EXPECT_EQ(arbiter->begun, 1);
    EXPECT_EQ(arbiter->left, 0);
    // The reuse check comes before the arbiter is asked, which is why begun is still 1 afterwards.
    EXPECT_EQ(failure([&] { step.enterArbitrationIfNeeded(); }), "Attempting to reuse existing ZorPodsArbitration");
    EXPECT_EQ(arbiter->begun, 1);

    const auto refusing = std::make_shared<FakeArbiter>("No route");
    auto refused = arbitration(refusing);
    EXPECT_EQ(failure([&] { refused.enterArbitrationIfNeeded(); }), "Arbitration failed: No route");
    // Marked used before it failed.
    EXPECT_EQ(failure([&] { refused.enterArbitrationIfNeeded(); }), "Attempting to reuse existing ZorPodsArbitration");
    EXPECT_EQ(refusing->begun, 1);
}

TEST_F(ArbitrationTest, WaitAndLeaveWaitsOneSecondOnTheClockAndACancelFails) {
    defaults_->setValue(true, "EnableZorPodsArbitrationWaitAndLeave");
    const auto arbiter = std::make_shared<FakeArbiter>();
    auto step = arbitration(arbiter);
    // The step blocks until the manual clock moves, and only this thread moves it, so the step has
    // to run on another one.
    auto done = std::async(std::launch::async, [&] { step.enterArbitrationIfNeeded(); });
    // The timer must be pending before the clock advances; otherwise the 999 ms could pass before
    // the wait begins and the step would not finish at 1000 ms.
    clock_.waitForPendingTimers(1);
    clock_.advance(999ms);
    // These 20 ms are real time, giving a step that ended too early the chance to show it.
    EXPECT_EQ(done.wait_for(20ms), std::future_status::timeout);
    // 999 ms + 1 ms reaches the full second and releases the step; get() then rethrows anything it
    // threw.
    clock_.advance(1ms);
    done.get();
    EXPECT_EQ(arbiter->left, 1);

    const auto stopped = std::make_shared<FakeArbiter>();
    auto cancelled = arbitration(stopped);
    std::stop_source stop;
    auto result = std::async(std::launch::async, [&] { return failure([&] { cancelled.enterArbitrationIfNeeded(stop.get_token()); }); });
    // The stop is requested only once the timer is pending, so it hits the wait after a successful
    // arbitration and not the arbitration itself.
    clock_.waitForPendingTimers(1);
    stop.request_stop();
    EXPECT_EQ(result.get(), "Arbitration failed: The operation was cancelled.");
    // A cancelled wait ends the step before it leaves arbitration.
    EXPECT_EQ(stopped->left, 0);
}

class TakeOverTest : public AudioLayerTest {
protected:
    // The unhide messages sent: their links, in order.
    std::vector<std::string> sentLinks() {
        std::vector<std::string> links;
        for (const auto& message : transport_->sent()) links.push_back(*message["kBTAudioMsgDeviceUid"].stringValue());
        return links;
    }
    // Output and input are separate devices that share the address part of the UID and differ in
    // the suffix. The connection is given only the address, so it has to find both from that.
    ObjectID addHeadset(const std::string& suffix, std::uint32_t outputs, std::uint32_t inputs) {
        return system_->addDevice({.uid = "00-1A-7D-DA-71-13:" + suffix, .name = "Buds", .transport = fourCharCode("blue"),
                                   .outputChannels = outputs, .inputChannels = inputs});
    }
    std::optional<ObjectID> defaultDevice(platform::audio::FourCharCode selector) {
        return platform::audio::readValue<ObjectID>(*system_, platform::audio::kSystemObject, {selector});
    }
    // Builds a new connection for each call, so a test can activate repeatedly with different
    // options against the same system.
    void activate(AudioRouteRequest::Options options, bool supportsArbitration = false) {
        ZorPodsAudioConnection({kAddress, options, supportsArbitration}, {.audioHAL = hal_, .ca = &hub_}).activate();
    }

    std::shared_ptr<platform::audio::RecordingAudioPluginTransport> transport_ =
        std::make_shared<platform::audio::RecordingAudioPluginTransport>();
    // Without a pause between links the tests don't wait; it takes transport_, which therefore has
    // to be declared first.
    std::shared_ptr<BTAudioHALClient> hal_ = BTAudioHALClient::make({.transport = transport_, .unhidePause = 0ms});
    CoreAudioHub hub_{{.pool = pool_}};
};

// Three messages go out for each link. The tests below show that the second carries the ownership
// flag and the third clears the hidden property. The entries from index 3 on are the A2DP half
// alone.
const std::vector<std::string> kScoThenA2dp{"00:1A:7D:DA:71:13-tsco", "00:1A:7D:DA:71:13-tsco", "00:1A:7D:DA:71:13-tsco",
                                            "00:1A:7D:DA:71:13-tacl", "00:1A:7D:DA:71:13-tacl", "00:1A:7D:DA:71:13-tacl"};

TEST_F(TakeOverTest, HijackerRunsScoThenA2dpOnceAndStopsAtAFailedUnhide) {
    ZorPodsHijacker hijacker(kAddress, {.audioHAL = hal_});
    hijacker.hijack();
    EXPECT_EQ(sentLinks(), kScoThenA2dp);
    EXPECT_EQ(transport_->sent()[1]["kBTAudioMsgArgs"]["kBTAudioMsgPropertyOwnershipHijack"], Value(true));
    EXPECT_EQ(failure([&] { hijacker.hijack(); }), "Attempting to reuse existing ZorPodsHijacker");
    // Two links of three messages make 6; the refused second run adds none.
    EXPECT_EQ(transport_->sent().size(), 6U);

    transport_->clearSent();
    // Keeps the client's default pause instead of the fixture's 0 ms, so there is a wait for the
    // stop to interrupt.
    const auto pausing = BTAudioHALClient::make({.transport = transport_});
    ZorPodsHijacker stopped(kAddress, {.audioHAL = pausing});
    std::stop_source stop;
    // Though requested before the start, the stop doesn't hold back the first link: its three SCO
    // messages are sent and the A2DP ones are not.
    stop.request_stop();
    EXPECT_EQ(failure([&] { stopped.hijack(stop.get_token()); }), "BTAudioHAL failed: The operation was cancelled.");
    EXPECT_EQ(sentLinks(), (std::vector<std::string>(3, "00:1A:7D:DA:71:13-tsco")));
}

TEST_F(TakeOverTest, VisibleOutputSetsTheDefaultsWithoutThePlugIn) {
    const ObjectID output = addHeadset("output", 2, 0);
    const ObjectID input = addHeadset("input", 0, 1);
    activate(AudioRouteRequest::Options{});
    // With the output visible there is nothing to unhide, so no message is sent.
    EXPECT_TRUE(transport_->sent().empty());
    EXPECT_EQ(defaultDevice(selector::kDefaultOutput), output);
    EXPECT_EQ(defaultDevice(selector::kDefaultSystemOutput), output);
    // No input asked for (absent is as false): the input stays as it was.
    EXPECT_EQ(defaultDevice(selector::kDefaultInput), platform::audio::kUnknownObject);
    // The second activation differs only in asking for input, which is what makes the input device
    // the default.
    activate(AudioRouteRequest::Options{.inputEnabled = true});
    EXPECT_EQ(defaultDevice(selector::kDefaultInput), input);
}

TEST_F(TakeOverTest, HiddenDevicesRunTheSequenceForTheWantedLinks) {
    struct Case {
        bool inputWanted;
        bool hiddenOutput;
        std::vector<std::string> links;
    };
    // Wanting input selects both links, and wanting only output selects A2DP, but only if a wanted
    // device is hidden. For {false, true} that leaves the last three entries; for {false, false}
    // the hidden input doesn't matter and nothing is sent.
    for (const auto& [inputWanted, hiddenOutput, links] : std::vector<Case>{
             {true, true, kScoThenA2dp},
             {false, true, std::vector<std::string>(kScoThenA2dp.begin() + 3, kScoThenA2dp.end())},
             // A hidden input counts only when input is wanted.
             {true, false, kScoThenA2dp},
             {false, false, {}},
         }) {
        // Both devices are made anew in each round, so a hidden flag from one case can't leak into
        // the next.
        const ObjectID output = addHeadset("output", 2, 0);
        const ObjectID input = addHeadset("input", 0, 1);
        system_->setValue(hiddenOutput ? output : input, {fourCharCode("hidn")}, std::uint32_t{1});
        transport_->clearSent();
        activate(AudioRouteRequest::Options{.inputEnabled = inputWanted});
        EXPECT_EQ(sentLinks(), links) << inputWanted << hiddenOutput;
        system_->removeObject(output);
        system_->removeObject(input);
    }
}

TEST_F(TakeOverTest, AFailedUnhideIsLoggedAndTheDefaultsAreStillSet) {
    const ObjectID output = addHeadset("output", 2, 0);
    system_->setValue(output, {fourCharCode("hidn")}, std::uint32_t{1});
    // Answers the message that clears the hidden property with an error reply, so that the unhide
    // fails while the messages before it go through.
    transport_->setResponder([&](const Value& message) {
        if (message["kBTAudioMsgArgs"]["kBTAudioMsgPropertyIsHidden"].boolValue() == false) {
            transport_->deliver(Value::Dictionary{{"kBTAudioMsgId", 3}, {"XPCErrorDescription", "gone"}});
        }
    });
    activate(AudioRouteRequest::Options::standard(), true);
    EXPECT_EQ(transport_->sent().size(), 3U) << "the sequence stops at the failed unhide";
    // The failure doesn't leave activate(), which goes on to set the defaults.
    EXPECT_EQ(defaultDevice(selector::kDefaultOutput), output);
}

TEST_F(TakeOverTest, DefaultsAndTheirFailures) {
    // No headset has been added yet, so the address matches no device.
    EXPECT_EQ(failure([&] { activate({}); }), "Couldn't find routes for 00:1a:7d:da:71:13");

    // A device with both directions is left alone; the request still succeeds.
    const ObjectID both = addHeadset("output", 2, 1);
    // An empty string from failure() means that nothing was thrown.
    EXPECT_EQ(failure([&] { activate({.inputEnabled = true}); }), "");
    EXPECT_TRUE(system_->writes().empty());
    system_->removeObject(both);

    const ObjectID output = addHeadset("output", 2, 0);
    // The default output is written before the system output, so this failure comes after the
    // first write has taken effect.
    system_->failWrites(platform::audio::kSystemObject, {selector::kDefaultSystemOutput}, platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_EQ(failure([&] { activate({}); }), "Failed to set 00:1a:7d:da:71:13 as default system output device");
    EXPECT_EQ(defaultDevice(selector::kDefaultOutput), output) << "what was set before stays";
    // Both output writes fail now, and the error names the default output because it is tried
    // first.
    system_->failWrites(platform::audio::kSystemObject, {selector::kDefaultOutput}, platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_EQ(failure([&] { activate({}); }), "Failed to set 00:1a:7d:da:71:13 as default output device");
    // Passing no error lifts the failure, so the next activation gets past both outputs and
    // reaches the input.
    for (const auto selector : {selector::kDefaultOutput, selector::kDefaultSystemOutput}) {
        system_->failWrites(platform::audio::kSystemObject, {selector}, std::nullopt);
    }
    addHeadset("input", 0, 1);
    system_->failWrites(platform::audio::kSystemObject, {selector::kDefaultInput}, platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_EQ(failure([&] { activate({.inputEnabled = true}); }), "Failed to set 00:1a:7d:da:71:13 as default input device");
}

} // namespace
} // namespace WexAudio::testing
