// The real executable, spawned by real clients on a private session bus,
// against a fake bluetoothd on a private system bus and a private sound
// server whose headset sink carries the headset's Bluetooth address.

#include "audio/HeadsetConnector/HeadsetConnectorClient.hpp"
#include "audio/HeadsetConnector/HeadsetConnectorExecutable.hpp"

#include "testing/bluez/BluezFake.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"

#include "WexFoundation/XPC/XPCServiceNames.hpp"
#include "testing/ChildProcesses.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/StopUnderLoad.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "services/headset-connector/tests/StepRecorder.hpp"

#include <future>
#include <mutex>

namespace HeadsetConnector {
namespace {

using namespace std::chrono_literals;
using platform::xpc::CallResult;
using platform::xpc::XPCObject;
namespace member = WexAudio::headsetconnector;

const WexFoundation::WCBluetoothAddress kHeadsetAddress("00:1a:7d:da:71:13");
// Used both to create the sink and to compare with what pactl reports, so the two cannot drift
// apart.
const std::string kHeadsetSink = "bluez_sink.00_1A_7D_DA_71_13.a2dp_sink";

using testing::StepRecorder;

class HeadsetConnectorServiceBus : public ::testing::Test {
protected:
    // The environment and the servers have to be ready before a test makes its client, because the
    // spawned service takes its environment at that moment. A skip returns from here early and
    // leaves the optionals empty.
    void SetUp() override {
        if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
        // What the spawned service inherits.
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        std::filesystem::create_directories(folder_.path() / "home");
        sound_.emplace();
        environment_.set("PULSE_SERVER", sound_->address());
        sound_->loadModule("module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers'");
        // Starts from another default output, so finding the headset's sink there later proves
        // that a run changed it.
        sound_->pactl({"set-default-sink", "speakers"});
        bus_.emplace(folder_.path(), "");
        bluez_.emplace();
        bluez_->addAdapter();
        headset_ = bluez_->addDevice("00:1A:7D:DA:71:13", "Buds");
        // The body "pass" answers without an error and changes nothing: the headset does not
        // become connected, and a later run has to call Connect again.
        bluez_->replaceMethod(headset_, "org.bluez.Device1", "Connect", "pass");
        bluez_->replaceMethod(headset_, "org.bluez.Device1", "Disconnect", "pass");
        bluez_->addConnectProfile(headset_);
        // As production clients do: the build tree's executable.
        WexAudio::declareHeadsetConnectorInstances();
    }
    // Also runs after a skipped SetUp, when there is no bus to stop.
    void TearDown() override {
        bluez_.reset();
        if (bus_) {
            EXPECT_TRUE(bus_->stop());
        }
    }

    // Left to each test, since the moment the sink appears decides whether a run finishes or stays
    // in its routing step. The inner quotes keep the three properties together as one module
    // argument.
    void addHeadsetSink() {
        sound_->loadModule("module-null-sink", "sink_name=" + kHeadsetSink +
                                                   " sink_properties='device.description=Buds device.bus=bluetooth "
                                                   "api.bluez5.address=00:1A:7D:DA:71:13'");
    }
    std::string defaultSink() {
        // pactl ends its output with a newline, which would make each comparison with a sink name
        // fail.
        auto sink = sound_->pactl({"get-default-sink"});
        while (!sink.empty() && sink.back() == '\n') sink.pop_back();
        return sink;
    }
    // Counts from SetUp on, over every client and run of the test.
    std::size_t connectCalls() { return bluez_->calls(headset_, "Connect").size(); }

    // A client of the service's protocol that can send anything, with an
    // instance of its own; its bus connection is `transport` when given.
    std::unique_ptr<platform::xpc::XPCClient> rawClient(std::shared_ptr<platform::xpc::Transport> transport = nullptr) {
        platform::xpc::TransportFactory factory;
        // Left empty without a transport, so the client opens its own connection. Reconnecting is
        // off below, so that the loss of the service reaches the caller as an error.
        if (transport) factory = [transport] { return transport; };
        auto client = std::make_unique<platform::xpc::XPCClient>(
            platform::xpc::BusServiceAddress::xpcService(WexFoundation::kHeadsetConnectorServiceName()),
            platform::xpc::XPCClient::Options{.reconnectAutomatically = false,
                                              .clientObject = WexAudio::makeHeadsetConnectorClientObject(steps_),
                                              .connectTimeout = 10s,
                                              .transport = factory});
        // A new identifier for each client gives each one a service process of its own. It has to
        // be set before connect(), which is when the instance is needed.
        EXPECT_TRUE(client->setServiceInstance(WexBase::UUID()));
        client->connect();
        EXPECT_EQ(client->state(), platform::xpc::XPCConnectionState::connected);
        return client;
    }
    // Takes raw bytes so that a test can send an address of the wrong length. The reply is an
    // empty array on success, or one string with the error text.
    static XPCObject::Array connect(const platform::xpc::XPCClient& client, WexBase::Data address) {
        return client.serviceObject()->call(member::kConnectMember, {XPCObject::data(std::move(address))}, 30s);
    }
    std::future<CallResult> connectLater(const platform::xpc::XPCClient& client) {
        // The callback may come long after this function has returned, so it shares ownership of
        // the promise. The future holds either the reply's array or an XPCError.
        auto result = std::make_shared<std::promise<CallResult>>();
        auto future = result->get_future();
        client.serviceObject()->callAsync(member::kConnectMember, {XPCObject::data(kHeadsetAddress.dataRepresentation())}, 30s,
                                          [result](CallResult outcome) { result->set_value(std::move(outcome)); });
        return future;
    }

    // The service process this test spawned (a child of this process).
    static std::optional<pid_t> instanceProcess() {
        // Tests ask once step reports have arrived, which means the process is already running.
        return WexTesting::onlyRunningChild(WEXLO_HEADSET_CONNECTOR_EXECUTABLE);
    }

    // Members are destroyed from the last to the first, so the fake BlueZ, the bus and the sound
    // server end before the environment and the folder they use go away.
    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PulseAudioServer> sound_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::optional<WexTesting::BluezFake> bluez_;
    std::string headset_;
    std::shared_ptr<StepRecorder> steps_ = std::make_shared<StepRecorder>();
};

TEST_F(HeadsetConnectorServiceBus, ConnectsTheHeadsetAndMakesItTheDefaultOutput) {
    addHeadsetSink();
    std::vector<std::int64_t> steps;
    // Steps arrive on another thread than the test's. Both variables are declared before the
    // client so that they outlive its callback.
    std::mutex lock;
    const auto client = WexAudio::HeadsetConnectorClient::make(
        kHeadsetAddress, {.onStep = [&](std::int64_t step) {
                       std::lock_guard guard(lock);
                       steps.push_back(step);
                   }});
    client->connect();
    EXPECT_EQ(defaultSink(), kHeadsetSink);
    EXPECT_EQ(connectCalls(), 1U);
    std::lock_guard guard(lock);
    // Four steps without a repeat: a retry would have started again at 0 and raised the Connect
    // count to 2.
    EXPECT_EQ(steps, (std::vector<std::int64_t>{0, 1, 2, 3}));
}

TEST_F(HeadsetConnectorServiceBus, ASecondRequestIsAnsweredWhileTheFirstGoesOn) {
    const auto client = rawClient();
    // No sink yet: the first run waits in its routing step.
    auto first = connectLater(*client);
    // Sent after the first request on the same connection, so the service accepts them in that
    // order. This call returns while the first run still waits, which shows that a waiting run
    // does not block the service.
    EXPECT_EQ(connect(*client, kHeadsetAddress.dataRepresentation()),
              XPCObject::Array{XPCObject::string("Device is already being connected")});
    // The wait runs in real time here; adding the sink lets the first run finish in its first
    // routing step.
    addHeadsetSink();
    const auto result = first.get();
    ASSERT_TRUE(std::holds_alternative<XPCObject::Array>(result));
    EXPECT_EQ(std::get<XPCObject::Array>(result), XPCObject::Array{});
    EXPECT_EQ(defaultSink(), kHeadsetSink);
    // Once a run has replied, a request for the address starts a new one.
    EXPECT_EQ(connect(*client, kHeadsetAddress.dataRepresentation()), XPCObject::Array{});
    // One call for each accepted run. The refused request made none.
    EXPECT_EQ(connectCalls(), 2U);
    client->invalidate();
}

TEST_F(HeadsetConnectorServiceBus, UnknownHeadsetsAndShortAddressesAreRefused) {
    const auto unknown = WexAudio::HeadsetConnectorClient::make(WexFoundation::WCBluetoothAddress("00:11:22:33:44:55"));
    // The service's error text has to come through the client as an exception; a normal return is
    // the failure here.
    try {
        unknown->connect();
        ADD_FAILURE() << "connected a headset BlueZ does not know";
    } catch (const WexBase::Error& error) {
        EXPECT_EQ(error.errorDescription(), "Device not found with address 00-11-22-33-44-55");
    }

    const auto client = rawClient();
    // Five bytes in place of six: refused before a run begins, so no step is reported and BlueZ is
    // not called.
    EXPECT_EQ(connect(*client, {0x00, 0x1a, 0x7d, 0xda, 0x71}),
              XPCObject::Array{XPCObject::string("The address must be 6 bytes")});
    // steps_ belongs to the raw client; the client of the unknown headset above has no step
    // callback.
    EXPECT_TRUE(steps_->steps().empty());
    EXPECT_EQ(connectCalls(), 0U);
    client->invalidate();
}

TEST_F(HeadsetConnectorServiceBus, TheServiceEndsWhenItsClientLeavesMidRun) {
    // Held by the test so that it can cut the connection underneath the client, without the client
    // winding anything down.
    const auto transport = platform::xpc::Transport::sessionBus();
    const auto client = rawClient(transport);
    auto run = connectLater(*client);
    // Four reports, 0 to 3, put the run in its routing step. With no sink it stays there, so the
    // connection really goes in the middle of a run.
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return steps_->steps().size() == 4; }));
    const auto process = instanceProcess();
    ASSERT_TRUE(process);
    // The client's bus connection goes, as when its process is killed.
    transport->close();
    EXPECT_EQ(WexTesting::endedChildStatus(*process), 0);
    client->invalidate();
}

TEST_F(HeadsetConnectorServiceBus, AWindDownRepliesFirstAndTheProcessEndsWithoutTheRunsReply) {
    const auto client = rawClient();
    auto run = connectLater(*client);
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return steps_->steps().size() == 4; }));
    // Looked up before the wind-down, as the process may be gone 0.12 s after the reply.
    const auto process = instanceProcess();
    ASSERT_TRUE(process);
    // An empty array, not an error: the reply must be out before the exit that follows it.
    EXPECT_EQ(client->serviceObject()->call(member::kInvalidateMember, {}, 10s), XPCObject::Array{});
    EXPECT_EQ(WexTesting::endedChildStatus(*process), 0);
    // The run was still waiting when the process ended, so its caller gets the lost connection as
    // "interrupted" and no reply of the run.
    const auto result = run.get();
    ASSERT_TRUE(std::holds_alternative<platform::xpc::XPCError>(result));
    EXPECT_EQ(std::get<platform::xpc::XPCError>(result).errorCode(), platform::xpc::XPCError::Code::interrupted);
    client->invalidate();
}

TEST_F(HeadsetConnectorServiceBus, ACallerWithoutTheProductsIdentityIsRefused) {
    // With the sink present and Connect answering, an accepted request would succeed and change
    // both values checked at the end. Their staying as they were shows that no run took place.
    addHeadsetSink();
    platform::posix::SpawnOptions intruder;
    intruder.arguments = {WEXLO_HEADSET_CONNECTOR_INTRUDER, kHeadsetAddress.stringRepresentation()};
    const auto result = platform::posix::ChildProcess::run(intruder);
    // The other program prints the code of the error it got as a number and a newline.
    EXPECT_EQ(result.output, std::to_string(static_cast<long long>(platform::xpc::XPCError::Code::refused)) + "\n");
    EXPECT_EQ(connectCalls(), 0U);
    EXPECT_EQ(defaultSink(), "speakers");
}

// The stop series: SIGTERM while a run waits for the headset's sink. The
// runtime ends the run's waits and waits for the run itself before main
// returns: the process ends with 0 well inside the stop's own 10 s bound
// (past it, main would end without exit()), and the caller hears of no reply.
class HeadsetConnectorStop : public HeadsetConnectorServiceBus {};

TEST_F(HeadsetConnectorStop, SigtermMidRunEndsTheRunAndTheProcessWithZero) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        // A fresh recorder for each round, made before rawClient() hands it to the client. The old
        // one already holds four steps, so the wait below would end before the new run had got
        // anywhere.
        steps_ = std::make_shared<StepRecorder>();
        const auto client = rawClient();
        auto run = connectLater(*client);
        ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return steps_->steps().size() == 4; })) << "round " << round;
        const auto process = instanceProcess();
        // Also shows that the process of the round before has ended, as just one may be running.
        ASSERT_TRUE(process) << "round " << round;
        ASSERT_EQ(::kill(*process, SIGTERM), 0);
        // Status 0 alone would not prove a proper end: if the run held on, main would still leave
        // with 0 after its 10 s bound. The limit of 8 s tells the two apart.
        EXPECT_EQ(WexTesting::endedChildStatus(*process, 8s), 0) << "round " << round;
        const auto result = run.get();
        // Which error it is stays open; what counts is that no reply of the run arrives.
        EXPECT_TRUE(std::holds_alternative<platform::xpc::XPCError>(result)) << "round " << round;
        client->invalidate();
    }
}

} // namespace
} // namespace HeadsetConnector
