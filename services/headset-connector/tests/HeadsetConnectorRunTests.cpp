/*
 * Runs connection instances against a scripted Bluetooth, an arbiter that refuses a set number of
 * times and the fixture's audio system, then checks the error text, the reported steps, the
 * Bluetooth calls and the default output. The instance blocks, so run() puts it on a thread of its
 * own while the test's thread moves the clock; waits of many seconds pass quickly that way. The
 * script has to be filled before a run begins, as the run reads it without a lock. The table
 * covers single runs, and the tests after it cover timeouts, a second run and reused objects.
 */
#include "services/headset-connector/HeadsetConnectorInstance.hpp"

#include "audio/tests/AudioTestFixture.hpp"

#include "platform/audio/RecordingAudioPluginTransport.hpp"

#include "testing/TemporaryFolder.hpp"

#include "services/headset-connector/tests/StepRecorder.hpp"

#include <future>
#include <mutex>

namespace HeadsetConnector {
namespace {

using namespace std::chrono_literals;
using platform::bluetooth::BluezCallError;
using platform::bluetooth::BluezDevice;
using WexAudio::testing::failure;
using Code = BluezCallError::Code;

// The same six bytes appear below with colons, underscores and hyphens, in the BlueZ path, the
// sink's uid and the error texts. A change here has to be made in each of them.
const WexFoundation::WCBluetoothAddress kAddress("00:1a:7d:da:71:13");

// BlueZ as the run sees it: one known headset whose Connect calls answer as
// scripted (past the script: never), with every call noted.
class ScriptedBluetooth final : public HeadsetBluetooth {
public:
    // A default Answer is a Connect that succeeds, so {{}} in a script means one successful call.
    // With never set, error is not looked at.
    struct Answer {
        std::optional<BluezCallError> error{};
        bool never = false;
    };

    std::optional<BluezDevice> device(const WexFoundation::WCBluetoothAddress&) override {
        note("lookup");
        if (!known) return std::nullopt;
        BluezDevice device{.path = "/org/bluez/hci0/dev_00_1A_7D_DA_71_13", .alias = "Buds"};
        device.address = platform::bluetooth::BluetoothAddress::fromString("00:1A:7D:DA:71:13");
        return device;
    }
    bool isConnected(const BluezDevice&) override { return connected; }
    // Answers from inside the call, before connect() returns, unless the answer is never. A script
    // of one entry serves the first Connect; a second one finds next equal to the size and stays
    // unanswered, so an unplanned extra call shows up as a timeout and not as a success.
    void connect(const BluezDevice&, std::function<void(const CallOutcome&)> done) override {
        note("Connect");
        const Answer answer = next < answers.size() ? answers[next++] : Answer{.never = true};
        if (answer.never) {
            pending = std::move(done);  // kept, never called
            return;
        }
        // Set before done runs, so that whoever is woken by it already finds the headset
        // connected. A refused Connect leaves the flag as it was.
        if (!answer.error) connected = true;
        done(answer.error);
    }
    CallOutcome disconnect(const BluezDevice&) override {
        note("Disconnect");
        connected = false;
        return std::nullopt;
    }
    // Returns a copy taken under the lock, because the run notes its calls on another thread.
    std::vector<std::string> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }

    std::atomic<bool> known = true;
    std::atomic<bool> connected = false;
    std::vector<Answer> answers;

private:
    void note(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    std::size_t next = 0;
    std::function<void(const CallOutcome&)> pending;
    std::mutex lock_;
    std::vector<std::string> calls_;
};

// Refuses the first `failures` arbitrations.
class FakeArbiter final : public platform::audio::RoutingArbiter {
public:
    explicit FakeArbiter(int failures) : failures_(failures) {}
    void beginArbitration(Category, Completion completion) override {
        // Completes within the call. With failures_ at 1 the first arbitration compares 0 < 1 and
        // gives "No route", the second compares 1 < 1 and gives no error, which is what lets a
        // retry succeed.
        completion(false, begun++ < failures_ ? std::optional<std::string>("No route") : std::nullopt);
    }
    void leaveArbitration() override {}
    std::atomic<int> begun = 0;

private:
    const int failures_;
};

using testing::StepRecorder;

// One run: the state it starts from, then what it must give. An empty error means the run
// succeeds, and then the default output is checked too.
struct RunCase {
    std::string name;
    bool connected = false;
    std::vector<ScriptedBluetooth::Answer> answers{};
    int arbitrationFailures = 0;
    // The headset's sink appears before this pass (0: at once; -1: never).
    int sinkAppearsAtPass = 0;
    bool sinkRefusesDefault = false;
    std::string error{};
    std::vector<std::int64_t> steps{};
    std::vector<std::string> calls{};
};

// The two refusals end in different texts: kFailed gives "Error code 2", while kNotReady gives
// "Error code 1 when initiating connection request".
const BluezCallError kFailed{Code::failed, "org.bluez.Error.Failed"};
const BluezCallError kNotReady{Code::notReady, "org.bluez.Error.NotReady"};

std::vector<RunCase> runCases() {
    // A failure in step 0 ends the run, but one in a later step brings a single retry that forces
    // Bluetooth. With one arbitration failure the steps go 0, 1, then start again as 0, 1, 2, 3;
    // the retry looks the headset up again, disconnects it although it was connected, and uses the
    // one scripted Connect. The first "lookup" in each list comes from constructing the instance.
    return {
        {.name = "AlreadyConnectedSkipsConnect", .connected = true, .steps = {0, 1, 2, 3}, .calls = {"lookup"}},
        {.name = "BluetoothStepFailingIsNotRetried",
         .answers = {{.error = kFailed}},
         .error = "Error code 2",
         .steps = {0},
         .calls = {"lookup", "Connect"}},
        {.name = "ConnectRefusedAtOnce",
         .answers = {{.error = kNotReady}},
         .error = "Error code 1 when initiating connection request",
         .steps = {0},
         .calls = {"lookup", "Connect"}},
        // Refused at once without a number of its own: read from BlueZ's name.
        {.name = "ConnectRefusedAsUnavailable",
         .answers = {{.error = BluezCallError::fromDBusName("org.bluez.Error.NotAvailable")}},
         .error = "Error code -1 when initiating connection request",
         .steps = {0},
         .calls = {"lookup", "Connect"}},
        {.name = "ConnectFailingWithAnUnknownName",
         .answers = {{.error = BluezCallError::fromDBusName("org.bluez.Error.NotAFault")}},
         .error = "Error code -1",
         .steps = {0},
         .calls = {"lookup", "Connect"}},
        {.name = "Connects", .answers = {{}}, .steps = {0, 1, 2, 3}, .calls = {"lookup", "Connect"}},
        {.name = "ArbitrationFailingOnceRetriesForcingBluetooth",
         .connected = true,
         .answers = {{}},
         .arbitrationFailures = 1,
         .steps = {0, 1, 0, 1, 2, 3},
         .calls = {"lookup", "lookup", "Disconnect", "Connect"}},
        {.name = "ArbitrationFailingTwiceGivesTheSecondError",
         .connected = true,
         .answers = {{}},
         .arbitrationFailures = 2,
         .error = "Arbitration failed: No route",
         .steps = {0, 1, 0, 1},
         .calls = {"lookup", "lookup", "Disconnect", "Connect"}},
        {.name = "SinkAppearingAfterThreePasses", .connected = true, .sinkAppearsAtPass = 3, .steps = {0, 1, 2, 3},
         .calls = {"lookup"}},
        {.name = "ConnectNeverAnswering",
         .answers = {{.never = true}},
         .error = "Error code 9",
         .steps = {0},
         .calls = {"lookup", "Connect"}},
    };
}

// Tests written with TEST_F share this fixture but must not call GetParam(), which has a value in
// TEST_P tests alone.
class HeadsetConnectorRunTest : public WexAudio::testing::AudioLayerTest, public ::testing::WithParamInterface<RunCase> {
protected:
    // Takes bluetooth_ as it is at the time of the call, so a test that wants a fresh script
    // replaces the pointer first. The clock is the one run() moves.
    HeadsetConnectorEnvironment environment(std::shared_ptr<platform::audio::RoutingArbiter> arbiter) {
        return {.bluetooth = bluetooth_,
                .arbiter = std::move(arbiter),
                .defaults = platform::defaults::Defaults::open("group", folder_.path() / "Preferences"),
                .audioHAL = WexAudio::BTAudioHALClient::make({.transport = transport_, .unhidePause = 0ms}),
                .ca = std::make_shared<WexAudio::CoreAudioHub>(WexAudio::CoreAudioHub::Options{.pool = pool_}),
                .clock = clock_};
    }
    platform::audio::ObjectID addHeadsetSink() {
        return system_->addDevice({.uid = "00-1A-7D-DA-71-13:output", .name = "Buds",
                                   .transport = platform::audio::fourCharCode("blue"), .outputChannels = 2});
    }
    std::optional<platform::audio::ObjectID> defaultOutput() {
        return platform::audio::readValue<platform::audio::ObjectID>(*system_, platform::audio::kSystemObject,
                                                                     {platform::audio::fourCharCode("dOut")});
    }
    // Runs the instance on a thread while moving the clock a pass at a time
    // whenever something waits on it; beforePass(n) runs before pass n's wait ends.
    std::string run(HeadsetConnectorInstance& instance, const std::function<void(int)>& beforePass = {}) {
        // The steps' errors are caught on this thread and come back as text; an empty text means
        // connect() returned normally.
        auto done = std::async(std::launch::async, [&] {
            return failure([&] {
                instance.ensureSingleUse();
                instance.connect(true, false);
            });
        });
        int pass = 0;
        // The 1 ms wait gives the run real time to reach its next wait. Without a pending timer
        // the clock stays put, since moving it then would use up time the run has not begun to
        // wait for.
        while (done.wait_for(1ms) == std::future_status::timeout) {
            if (clock_.pendingTimerCount() == 0) continue;
            // Counts from 1 and comes before the advance: a sink added at pass 3 appears after two
            // advances, with 500 ms gone on the clock.
            if (beforePass) beforePass(++pass);
            clock_.advance(250ms);
        }
        return done.get();
    }

    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<ScriptedBluetooth> bluetooth_ = std::make_shared<ScriptedBluetooth>();
    std::shared_ptr<platform::audio::RecordingAudioPluginTransport> transport_ =
        std::make_shared<platform::audio::RecordingAudioPluginTransport>();
    std::shared_ptr<StepRecorder> client_ = std::make_shared<StepRecorder>();
};

TEST_P(HeadsetConnectorRunTest, RunsTheStepsInOrderWithOneRetry) {
    const auto& test = GetParam();
    bluetooth_->connected = test.connected;
    bluetooth_->answers = test.answers;
    std::optional<platform::audio::ObjectID> sink;
    // Added before the run starts, because run() counts its passes from 1 and would not match 0.
    if (test.sinkAppearsAtPass == 0) sink = addHeadsetSink();
    HeadsetConnectorInstance instance(kAddress, client_, environment(std::make_shared<FakeArbiter>(test.arbitrationFailures)));

    // The callback runs on the test's thread, inside run(), so sink needs no lock.
    const auto error = run(instance, [&](int pass) {
        if (pass == test.sinkAppearsAtPass) sink = addHeadsetSink();
    });

    EXPECT_EQ(error, test.error);
    EXPECT_EQ(client_->steps(), test.steps);
    EXPECT_EQ(bluetooth_->calls(), test.calls);
    // ASSERT first: without a sink the comparison below could hold between two empty values.
    if (test.error.empty()) {
        ASSERT_TRUE(sink);
        EXPECT_EQ(defaultOutput(), sink);
    }
}

// The case name becomes part of the test name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HeadsetConnectorRunTest, ::testing::ValuesIn(runCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(HeadsetConnectorRunTest, RoutingTimesOutWithTheTextOfWhatItSaw) {
    bluetooth_->connected = true;
    // One answer is enough: the first pass finds the headset connected, and the forced retry makes
    // the single Connect call.
    bluetooth_->answers = {{}};
    HeadsetConnectorInstance never(kAddress, client_, environment(std::make_shared<FakeArbiter>(0)));
    const auto started = clock_.now();
    EXPECT_EQ(run(never), "Timed out waiting for output device with address 00:1a:7d:da:71:13");
    // The retry forced Bluetooth and routed again: two waits of 8 s at least.
    EXPECT_GE(clock_.now() - started, 16s);
    // Checked before the second instance runs, since client_ goes on collecting and would then
    // hold both runs' steps.
    EXPECT_EQ(client_->steps(), (std::vector<std::int64_t>{0, 1, 2, 3, 0, 1, 2, 3}));

    const auto sink = addHeadsetSink();
    // Now the sink is found but cannot be made the default, which moves the timeout from waiting
    // for the device to setting it and changes the text.
    system_->failWrites(platform::audio::kSystemObject, {platform::audio::fourCharCode("dOut")},
                        platform::audio::AudioObjectError::Code::unsupported);
    // The old script is used up. Kept, it would leave the retry's Connect unanswered and the run
    // would end with "Error code 9" instead.
    bluetooth_ = std::make_shared<ScriptedBluetooth>();
    bluetooth_->connected = true;
    bluetooth_->answers = {{}};
    HeadsetConnectorInstance refused(kAddress, client_, environment(std::make_shared<FakeArbiter>(0)));
    EXPECT_EQ(run(refused), "Timed out setting device 00:1a:7d:da:71:13 as default output device");
    EXPECT_NE(defaultOutput(), sink);
}

TEST_F(HeadsetConnectorRunTest, ANewRunConnectsAfterARefusedConnect) {
    // The first run takes the refusal and does not retry, so the second answer is still there for
    // the second run. The refusal also left the headset unconnected, which is why the second run
    // has to call Connect.
    bluetooth_->answers = {{.error = kFailed}, {}};
    const auto sink = addHeadsetSink();
    HeadsetConnectorInstance first(kAddress, client_, environment(std::make_shared<FakeArbiter>(0)));
    EXPECT_EQ(run(first), "Error code 2");
    HeadsetConnectorInstance second(kAddress, client_, environment(std::make_shared<FakeArbiter>(0)));
    EXPECT_EQ(run(second), "");
    EXPECT_EQ(bluetooth_->calls(), (std::vector<std::string>{"lookup", "Connect", "lookup", "Connect"}));
    EXPECT_EQ(defaultOutput(), sink);
}

TEST_F(HeadsetConnectorRunTest, UnknownHeadsetsAndReusedStepObjectsFail) {
    bluetooth_->known = false;
    // The look-up happens in the constructor, so an unknown headset fails before there is an
    // instance to run.
    EXPECT_EQ(failure([&] { HeadsetConnectorInstance(kAddress, client_, environment(std::make_shared<FakeArbiter>(0))); }),
              "Device not found with address 00-1a-7d-da-71-13");

    bluetooth_->known = true;
    bluetooth_->connected = true;
    addHeadsetSink();
    // Without a client the run still succeeds; it has nobody to report steps to.
    HeadsetConnectorInstance instance(kAddress, {}, environment(std::make_shared<FakeArbiter>(0)));
    EXPECT_EQ(run(instance), "");
    EXPECT_EQ(failure([&] { instance.ensureSingleUse(); }), "Attempting to reuse existing HeadsetConnectorInstance");
    // connect() does not repeat the check of ensureSingleUse(): called directly, it gets as far as
    // the used Bluetooth step object, whose own guard throws.
    EXPECT_EQ(failure([&] { instance.connect(false, false); }),
              "Attempting to reuse existing BluetoothDeviceConnector");

    // Runs on the test's thread with nobody moving the clock, so it must not wait. It doesn't,
    // because the headset is already connected; a Connect would go unanswered, as the script is
    // empty.
    BluetoothDeviceConnector connector(bluetooth_, *bluetooth_->device(kAddress), clock_);
    connector.connect(false);
    EXPECT_EQ(failure([&] { connector.connect(false); }), "Attempting to reuse existing BluetoothDeviceConnector");
}

} // namespace
} // namespace HeadsetConnector
