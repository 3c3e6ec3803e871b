/*
 * Runs the headset connector client against a real child process, a stub whose behaviour is picked
 * through environment variables, on a private session bus. Connecting starts an instance of the
 * stub, sends it the address and hands back its step numbers through the client's step handler;
 * the stub writes what it receives to a log in a temporary folder, which tests read to see what
 * crossed the process boundary. A mode therefore has to be set before the client connects. Other
 * tests use the lower-level XPC client to check who may own or reach an instance's name, and the
 * last one checks plain values without a process.
 */
#include "audio/HeadsetConnector/BluezDeviceDebugName.hpp"
#include "audio/HeadsetConnector/HeadsetConnectorClient.hpp"
#include "audio/HeadsetConnector/HeadsetConnectorServiceStep.hpp"

#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"

#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/XPC/XPCServiceNames.hpp"
#include "testing/ChildProcesses.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace WexAudio {
namespace {

using namespace std::chrono_literals;
using platform::xpc::XPCServiceInstances;

const WexFoundation::WCBluetoothAddress kHeadsetAddress("00:1a:7d:da:71:13");

class HeadsetConnectorClientTest : public ::testing::Test {
protected:
    HeadsetConnectorClientTest() {
        // The folder and the bus are already built as members here. The variables set below have
        // to be in place before a child starts, because it inherits the environment as it is at
        // that moment.
        XPCServiceInstances::declare(WexFoundation::kHeadsetConnectorServiceName(), WEXLO_HEADSET_CONNECTOR_STUB);
        ::setenv("WEXLO_HEADSET_STUB_LOG", (folder_.path() / "stub.log").c_str(), 1);
        mode("success");
    }
    ~HeadsetConnectorClientTest() override {
        ::unsetenv("WEXLO_HEADSET_STUB_LOG");
        ::unsetenv("WEXLO_HEADSET_STUB_MODE");
    }
    // Affects only processes started afterwards; a running stub keeps the environment it was
    // given.
    static void mode(const char* name) { ::setenv("WEXLO_HEADSET_STUB_MODE", name, 1); }

    // What the stub received, one line per message.
    std::vector<std::string> received() const {
        // If the stub has written nothing there is no file, and the failed stream gives an empty
        // list. The tests that expect no message at all depend on that.
        std::ifstream file(folder_.path() / "stub.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    std::shared_ptr<HeadsetConnectorClient> client(WexFoundation::WCBluetoothAddress address = kHeadsetAddress) {
        return HeadsetConnectorClient::make(std::move(address), {.connectTimeout = 10s,
                                                                 .callTimeout = 20s,
                                                                 .onStep = [steps = steps_](std::int64_t step) {
                                                                     steps->push(step);
                                                                 }});
    }
    // Cuts off log lines after the first count, which a test does not want to depend on. A shorter
    // list stays as it is instead of being padded with empty strings, so a missing line shows up
    // in the comparison.
    static std::vector<std::string> prefix(std::vector<std::string> lines, std::size_t count) {
        lines.resize(std::min(lines.size(), count));
        return lines;
    }
    // An empty result means that nothing was thrown, so comparing with a message also checks that
    // the call failed.
    static std::string failure(const std::function<void()>& work) {
        try {
            work();
        } catch (const WexBase::Error& error) {
            return error.errorDescription();
        }
        return "";
    }

    // The bus is given this folder's path, so the folder is declared first and is destroyed after
    // it.
    WexTesting::TemporaryFolder folder_;
    WexTesting::PrivateSessionBus bus_{folder_.path(), ""};
    // Shared with the clients' step handlers: a step the client's queue
    // delivers while the fixture ends still has somewhere to go.
    std::shared_ptr<WexTesting::Inbox<std::int64_t>> steps_ = std::make_shared<WexTesting::Inbox<std::int64_t>>();
};

// The same text is expected after a success, a service error, a dead service and an early
// invalidation: each of them uses the client up.
constexpr const char* kNotReusable = "The XPC connection is no longer active! HeadsetConnectorClient can't be reused.";

TEST_F(HeadsetConnectorClientTest, ReportsStepsSucceedsWindsDownAndIsNotReused) {
    const auto connector = client();
    connector->connect();
    // Steps arrive through the client's queue, so the test waits for all four instead of looking
    // once.
    EXPECT_EQ(steps_->waitFor(4), (std::vector<std::int64_t>{0, 1, 2, 3}));
    // The instance ends once its client has gone (or after the wind-down's delay).
    EXPECT_EQ(prefix(received(), 2), (std::vector<std::string>{"connect 6", "invalidate"}));
    // Taken after the wind-down has been logged, so that a line from the first attempt is not
    // mistaken for one from the second.
    const auto before = received().size();
    // The second attempt is refused inside the client, before a message could reach the stub.
    EXPECT_EQ(failure([&] { connector->connect(); }), kNotReusable);
    EXPECT_EQ(received().size(), before) << "a used client sends nothing";
}

TEST_F(HeadsetConnectorClientTest, AServiceFailureStillWindsDown) {
    mode("error");
    const auto connector = client();
    // The service's own error text reaches the caller, with the address in upper case and dashes
    // between its bytes.
    EXPECT_EQ(failure([&] { connector->connect(); }), "Device not found with address 00-1A-7D-DA-71-13");
    // The wind-down message follows even though the connect call threw.
    EXPECT_EQ(prefix(received(), 2), (std::vector<std::string>{"connect 6", "invalidate"}));
    EXPECT_EQ(failure([&] { connector->connect(); }), kNotReusable);
}

TEST_F(HeadsetConnectorClientTest, AServiceThatDiesMidCallFailsWithoutWindDown) {
    mode("die");
    const auto connector = client();
    try {
        connector->connect();
        // Needed because a normal return would otherwise skip the catch block and pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const platform::xpc::XPCError& error) {
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::interrupted);
    }
    // The whole log is compared, not a prefix: with the process gone there is nobody to send the
    // wind-down to, so no second line may appear.
    EXPECT_EQ(received(), std::vector<std::string>{"connect 6"});
    EXPECT_EQ(failure([&] { connector->connect(); }), kNotReusable);
}

TEST_F(HeadsetConnectorClientTest, InvalidatedClientsAndBadAddressesSendNothing) {
    const auto connector = client();
    connector->invalidate();
    // Invalidating twice has to be harmless, even on a client that never connected.
    connector->invalidate();
    EXPECT_EQ(failure([&] { connector->connect(); }), kNotReusable);
    // Three bytes instead of six: the length is checked before anything is sent, and the text
    // names both numbers.
    EXPECT_EQ(failure([&] { client(WexFoundation::WCBluetoothAddress(WexBase::Data{1, 2, 3}))->connect(); }),
              "A headset address has 6 bytes, not 3");
    EXPECT_TRUE(received().empty());
}

TEST_F(HeadsetConnectorClientTest, AnInstanceTalksOnlyToItsOwnProcessAndClient) {
    const auto service = platform::xpc::BusServiceAddress::xpcService(WexFoundation::kHeadsetConnectorServiceName());

    // Another process owns the instance's name before the instance does: refused.
    mode("silent");
    // The instance's bus name is derived from the service name and this id, so the test can work
    // it out and claim it first.
    const WexBase::UUID instance;
    const auto foreign = platform::xpc::Transport::sessionBus();
    // Has to happen before connect(), so that the name already has an owner when the client looks
    // for its own child process.
    foreign->requestName(XPCServiceInstances::instanceName(service.name(), instance));
    // Without automatic reconnection a failed state stays failed, so it can be checked right after
    // connect().
    platform::xpc::XPCClient impostored(service, {.reconnectAutomatically = false, .connectTimeout = 5s});
    ASSERT_TRUE(impostored.setServiceInstance(instance));
    impostored.connect();
    // Finding the name on the bus is not enough: its owner is not the process that the client
    // started, so the attempt fails.
    EXPECT_EQ(impostored.state(), platform::xpc::XPCConnectionState::failed);
    impostored.invalidate();
    foreign->close();

    // A running instance refuses every client but the one that started it.
    mode("success");
    const WexBase::UUID second;
    platform::xpc::XPCClient owner(service, {.reconnectAutomatically = false, .connectTimeout = 10s});
    ASSERT_TRUE(owner.setServiceInstance(second));
    owner.connect();
    // An assertion that stops the test, because the stranger's refusal below means something only
    // while an instance is running.
    ASSERT_EQ(owner.state(), platform::xpc::XPCConnectionState::connected);
    // (Named as an endpoint: the bus starts nothing for it.)
    platform::xpc::XPCClient stranger(
        platform::xpc::BusServiceAddress::endpoint({XPCServiceInstances::instanceName(service.name(), second),
                                               platform::xpc::kServiceObjectPath}),
        {.reconnectAutomatically = false, .connectTimeout = 5s});
    stranger.connect();
    // The instance is up and its name is taken, so the failure comes from who is asking, not from
    // a missing service.
    EXPECT_EQ(stranger.state(), platform::xpc::XPCConnectionState::failed);
    // After turning the stranger away the instance still serves its owner; an empty array is the
    // reply to a successful call.
    EXPECT_EQ(owner.serviceObject()->call(headsetconnector::kConnectMember, {platform::xpc::XPCObject::data(kHeadsetAddress.dataRepresentation())}, 10s),
              platform::xpc::XPCObject::Array{});
    owner.invalidate();
}

// An instance is spawned once per client, so a failed attempt is final:
// connecting again answers its failure at once instead of waiting out another
// time-out for a name that the one instance never claims.
TEST_F(HeadsetConnectorClientTest, AFailedInstanceAttemptIsFinal) {
    mode("silent");
    // Created before the client, so the lines of the first attempt are captured as well.
    WexTesting::LogLines log;
    platform::xpc::XPCClient client(platform::xpc::BusServiceAddress::xpcService(WexFoundation::kHeadsetConnectorServiceName()),
                                    {.reconnectAutomatically = false, .connectTimeout = 2s});
    ASSERT_TRUE(client.setServiceInstance(WexBase::UUID()));
    // The silent stub never claims its name, so this attempt runs into the 2 s limit set above.
    client.connect();
    EXPECT_EQ(client.state(), platform::xpc::XPCConnectionState::failed);
    client.connect();
    EXPECT_EQ(client.state(), platform::xpc::XPCConnectionState::failed);
    // One line after two calls to connect(): the second did not go through another attempt.
    EXPECT_EQ(log.linesHolding("did not start"), 1U);
    // The child outlives the failed attempt, and the second connect() has not started another
    // beside it.
    EXPECT_EQ(WexTesting::runningChildren(WEXLO_HEADSET_CONNECTOR_STUB).size(), 1U);
    client.invalidate();
    // Checked without waiting, so the child has to be gone by the time invalidate() returns.
    EXPECT_TRUE(WexTesting::runningChildren(WEXLO_HEADSET_CONNECTOR_STUB).empty());
}

TEST(HeadsetConnectorValues, StepsAndDebugNames) {
    using Step = HeadsetConnectorServiceStep;
    EXPECT_EQ(WexFoundation::fromRawValue<Step>(2), Step::hijack);
    // The steps reported by a full run are 0 to 3, so 4 is the first value past them and gives no
    // step instead of an invalid enumerator.
    EXPECT_EQ(WexFoundation::fromRawValue<Step>(4), std::nullopt);
    EXPECT_EQ(WexFoundation::caseName(Step::route), "route");

    platform::bluetooth::BluezDevice device;
    // The label takes the alias, else the name, and adds the address in parentheses. An address
    // alone stands without parentheses, and the placeholder appears only when all three are
    // missing.
    EXPECT_EQ(debugName(device), "<no name>");
    device.address = platform::bluetooth::BluetoothAddress::fromString("00:1A:7D:DA:71:13");
    EXPECT_EQ(debugName(device), "00:1A:7D:DA:71:13");
    device.name = "Buds";
    EXPECT_EQ(debugName(device), "Buds (00:1A:7D:DA:71:13)");
    // The name is still set to Buds here, so the result shows that the alias wins.
    device.alias = "Kitchen Buds";
    EXPECT_EQ(debugName(device), "Kitchen Buds (00:1A:7D:DA:71:13)");
    device.address.reset();
    EXPECT_EQ(debugName(device), "Kitchen Buds");
    // Pins the key's text itself, which differs from the constant's name; a setting stored under
    // this text would no longer be found if it changed.
    EXPECT_EQ(std::string(kSimulateHeadsetConnectorFailedPostBluetoothStepOnceKey),
              "WMSimulateHeadsetConnectorFailedPostBluetoothStepOnce");
}

} // namespace
} // namespace WexAudio
