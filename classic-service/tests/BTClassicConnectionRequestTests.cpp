// One connect or disconnect request on its own: the command it sends, what
// cancel() withdraws, and a time-out that finds its request finished.

#include "classic-service/Server/BTClassicConnectionRequest.hpp"
#include "classic-service/tests/ServerFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ClassicPeerAgentTesting;
using ClassicPeerAgent::BTClassicConnectionRequest;
using Operation = BTClassicConnectionRequest::Operation;
using namespace std::chrono_literals;

namespace {

// The queue reads the clock by pointer and the time-out callback captures the harness, so a
// request must not outlive the harness. Members are built top down: the clock before the queue,
// the queue before the override that installs it as main, and the peer before the integration's
// initialiser adds it to the backend.
struct RequestHarness {
    // The 5 s run on the manual clock, so nothing expires until a test advances it.
    std::shared_ptr<BTClassicConnectionRequest> make(Operation operation) {
        return BTClassicConnectionRequest::make(operation, WCBluetoothAddress(bytesOf(peer)), 5, integration,
                                                [this] { ++timeouts; });
    }

    platform::dispatch::ManualClock mainClock;
    std::shared_ptr<platform::dispatch::DispatchQueue> main =
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &mainClock});
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(main);
    platform::bluetooth::BluezDevice peer = classicPeer("AA:BB:CC:00:00:02");
    std::shared_ptr<platform::bluetooth::classic::MemoryClassicPeerBackend> backend = [] {
        auto memory = std::make_shared<platform::bluetooth::classic::MemoryClassicPeerBackend>();
        memory->setActing(false);
        return memory;
    }();
    std::shared_ptr<ScriptedIntegration> integration = [this] {
        backend->add(peer);
        return std::make_shared<ScriptedIntegration>(backend);
    }();
    int timeouts = 0;
};

TEST(BTClassicConnectionRequestTest, CancelWithdrawsOnlyAConnect) {
    const std::vector<std::tuple<Operation, std::vector<std::string>>> cases = {
        {Operation::connect, {"Connect", "Disconnect"}},
        {Operation::disconnect, {"Disconnect"}},
    };
    for (const auto& [operation, expected] : cases) {
        SCOPED_TRACE(std::string(BTClassicConnectionRequest::rawValue(operation)));
        RequestHarness harness;
        auto request = harness.make(operation);
        bool finished = false;
        harness.main->sync([&] {
            EXPECT_TRUE(request->start([&] { finished = true; }));
            // Cancelling a started connect sends a Disconnect after the Connect; cancelling a
            // disconnect adds no command.
            request->cancel();
        });
        // 10 s is well past the 5 s time-out, so a timer still live after cancel() would be
        // counted in timeouts. The empty sync then waits behind whatever the advance queued on
        // main.
        harness.mainClock.advance(10s);
        harness.main->sync([] {});
        std::vector<std::string> sent;
        // A recorded line is the command, a space and its arguments; only the command is compared.
        for (const auto& line : harness.backend->requests()) sent.push_back(line.substr(0, line.find(' ')));
        EXPECT_EQ(sent, expected);
        EXPECT_FALSE(finished);
        EXPECT_EQ(harness.timeouts, 0);
    }
}

TEST(BTClassicConnectionRequestTest, ATimeOutAfterDoneOrWithoutItsRequestDoesNothing) {
    RequestHarness harness;
    auto done = harness.make(Operation::connect);
    auto dropped = harness.make(Operation::disconnect);
    int finished = 0;
    harness.main->sync([&] {
        EXPECT_TRUE(done->start([&] { ++finished; }));
        EXPECT_TRUE(dropped->start([&] { ++finished; }));
        // done() runs the completion handed to start(), which accounts for the single finish
        // expected below.
        done->done();
    });
    // Drops the test's only reference while the time-out is still ahead, so it falls due with no
    // request to report on and neither callback runs.
    dropped.reset();
    harness.mainClock.advance(5s);
    harness.main->sync([] {});
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(harness.timeouts, 0);
}

TEST(BTClassicConnectionRequestTest, OperationsAndTimeOutsFromClients) {
    EXPECT_EQ(BTClassicConnectionRequest::operationFromRawValue("Connect"), Operation::connect);
    EXPECT_EQ(BTClassicConnectionRequest::operationFromRawValue("Disconnect"), Operation::disconnect);
    // Raw values match by exact case, and an unmatched one gives no operation rather than a
    // default.
    EXPECT_EQ(BTClassicConnectionRequest::operationFromRawValue("connect"), std::nullopt);

    // NaN compares false with both bounds, so a plain range check would let it through; it has to
    // come out as 0. Values inside the range, such as 2.5, stay unrounded.
    const std::vector<std::pair<double, double>> timeouts = {
        {std::nan(""), 0}, {-3, 0}, {0, 0}, {2.5, 2.5}, {600, 600}, {1e308, 600},
        {std::numeric_limits<double>::infinity(), 600}, {-std::numeric_limits<double>::infinity(), 0}};
    for (const auto& [given, used] : timeouts) {
        SCOPED_TRACE(given);
        EXPECT_EQ(BTClassicConnectionRequest::clampedTimeout(given), used);
    }
}

} // namespace
