// The classic service's server on a loopback bus, driven by a raw protocol
// client: what each request answers, the neutral answers to malformed
// addresses, the pushed events, and the table of connect and disconnect
// requests with their time-outs.

#include "classic-service/tests/ServerFixtures.hpp"

#include "testing/DBusMock.hpp"
#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>

using namespace ClassicPeerAgentTesting;
using ClassicPeerAgent::BTClassicIntegration;
using namespace std::chrono_literals;

namespace {

// The harness base is built before the members, so the server side exists by the time the client
// member connects. Each test therefore starts with one client already connected, whose pushed
// events land in the recording client.
class BTClassicXPCServerTest : public ::testing::Test, public ServerHarness {
protected:
    // The service's disk log writes its lines on a queue of its own.
    static bool logged(WexTesting::LogLines& log, const std::string& text) {
        // Polls instead of checking once, because a line may be written after the request that
        // caused it has been answered.
        return WexTesting::waitUntil([&] { return log.contains(text); });
    }
    // Compares whole lines, so a test has to spell out the command, the device path and any
    // argument exactly.
    bool requested(const std::string& request) {
        for (const auto& line : backend->requests()) {
            if (line == request) return true;
        }
        return false;
    }
    std::shared_ptr<RecordingClient> events = std::make_shared<RecordingClient>();
    // Declared after the recorder because its initialiser passes the recorder in.
    std::unique_ptr<WexClassic::ClassicPeerAgentClient> client = connectClient(events);
};

TEST_F(BTClassicXPCServerTest, BootstrapActivatesOnTheNextMainQueueTurn) {
    // Activation is only queued by bootstrap(), so the count means something once that main-queue
    // turn has passed.
    settle();
    EXPECT_EQ(integration->activations, 1);
}

TEST_F(BTClassicXPCServerTest, RequestsAnswerFromTheListTheStackAndTheWrapper) {
    WexTesting::LogLines log;
    EXPECT_TRUE(client->fetchBluetoothDevices().empty()) << "nothing merged yet";
    // The identifier is stored here as ID-ONE and looked up below as id-one, so the lookup has to
    // ignore case.
    integration->setDevices({recordOf(headset, "ID-ONE"), recordOf(idle, "id-two")});
    EXPECT_EQ(client->fetchBluetoothDevices().size(), 2u);

    EXPECT_EQ(client->fetchAddressForDevice("id-one"), addressOf(headset));
    EXPECT_EQ(client->fetchAddressForDevice("nobody"), std::nullopt);
    EXPECT_TRUE(logged(log, "Couldn't find an address for device with identifier nobody"));

    const WCBluetoothAddress unknown("AA:BB:CC:00:00:09");
    // A known but unpaired device and an address the stack has never seen both answer no; the
    // caller can't tell them apart.
    const std::vector<std::tuple<const char*, WCBluetoothAddress, bool>> paired = {
        {"paired", addressOf(idle), true}, {"not paired", addressOf(stranger), false}, {"unknown", unknown, false}};
    for (const auto& [name, address, expected] : paired) {
        SCOPED_TRACE(name);
        EXPECT_EQ(client->isPairedDevice(address), expected);
    }

    EXPECT_EQ(client->fetchNameForDevice(addressOf(headset)), "Buds");
    // Surrounding white space is trimmed before the name goes out, while the inner space stays:
    // the alias sent is "New Buds".
    EXPECT_TRUE(client->setName("  New Buds \n", addressOf(headset)));
    EXPECT_TRUE(requested("SetAlias " + headset.path + " New Buds"));
    // A Bluetooth device name holds at most 248 bytes, so 249 is the first length to be refused.
    EXPECT_FALSE(client->setName(std::string(249, 'x'), addressOf(headset))) << "longer than BlueZ takes";

    // BlueZ has no listening modes or smart routing: nothing is written, 0 is read.
    EXPECT_EQ(client->getListeningMode(addressOf(headset)), 0);
    EXPECT_FALSE(client->changeListeningMode(addressOf(headset), 2));
    EXPECT_EQ(client->getSmartRoutingMode(addressOf(headset)), 0);
    // The answer tells whether the mode asked for equals the one in effect, which stays 0. Asking
    // for 0 thus succeeds even for an unknown address, and asking for 1 fails on a known one.
    EXPECT_TRUE(client->setSmartRoutingMode(unknown, 0)) << "0 asked, 0 written";
    EXPECT_FALSE(client->setSmartRoutingMode(addressOf(headset), 1));

    client->reloadDevices();
    // The count of exactly one also shows that none of the requests above refreshed the
    // integration.
    EXPECT_EQ(integration->refreshes, 1);
}

TEST_F(BTClassicXPCServerTest, BlankNamesAreRefusedWithoutALogLine) {
    WexTesting::LogLines log;
    EXPECT_FALSE(client->setName(" \n\t ", addressOf(headset)));
    EXPECT_TRUE(backend->requests().empty());
    EXPECT_TRUE(client->setName("Buds", addressOf(headset)));
    // A missing line can't be waited for, so the valid name acts as a marker: once its line is
    // there, a line from the earlier blank name would be there too, and the count of one rules
    // that out.
    ASSERT_TRUE(logged(log, "Setting name for"));
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("Setting name for") != std::string::npos; }),
              1);
}

TEST_F(BTClassicXPCServerTest, UnpairAndHostSwapReadinessRemoveOnlyPairedDevices) {
    WexTesting::LogLines log;
    EXPECT_TRUE(client->unpairDevice(addressOf(idle)));
    EXPECT_TRUE(requested("RemoveDevice " + idle.path));
    EXPECT_FALSE(client->unpairDevice(WCBluetoothAddress("AA:BB:CC:00:00:09")));
    // These messages write the address with dashes, whereas the connect and disconnect messages
    // use colons.
    EXPECT_TRUE(logged(log, "Failed to initialize device for unpairing aa-bb-cc-00-00-09"));

    // An unpaired device needs no removal, yet the request still completes and logs that
    // preparation is done. Only the paired headset below is removed.
    client->ensureDeviceReadyForHostSwapAcquire(addressOf(stranger));
    EXPECT_FALSE(requested("RemoveDevice " + stranger.path));
    EXPECT_TRUE(logged(log, "Host Swap readiness preparation done for aa-bb-cc-00-00-03"));
    client->ensureDeviceReadyForHostSwapAcquire(addressOf(headset));
    EXPECT_TRUE(requested("RemoveDevice " + headset.path));
    EXPECT_TRUE(logged(log, "Forcing removal for Host Swap readiness: aa-bb-cc-00-00-01"));
}

// The wire refuses such addresses already; the server answers neutrally on its own too.
TEST_F(BTClassicXPCServerTest, AddressesOfOtherLengthsGetNeutralAnswersAndReachNothing) {
    // One byte short and one byte long, the nearest lengths on either side of the six required.
    for (const auto size : {std::size_t{5}, std::size_t{7}}) {
        SCOPED_TRACE(size);
        const WCBluetoothAddress address(WexBase::Data(size, 0xAA));
        std::vector<std::string> answers;
        // Calls the server's methods directly on the main queue, which bypasses the client and its
        // own address checks.
        onMain([&] {
            // Adds an exclamation mark when the answer is true or non-zero, so a bare word in the
            // list stands for a neutral answer.
            auto note = [&](const char* what) { return [&answers, what](auto value) { answers.push_back(what + std::string(value ? "!" : "")); }; };
            server->changeListeningModeOf(address, 2, note("change"));
            server->getListeningModeOf(address, note("mode"));
            server->connect(address, 5, note("connect"));
            server->disconnect(address, 5, note("disconnect"));
            server->isPairedDeviceWith(address, note("paired"));
            server->unpairDeviceWith(address, note("unpair"));
            server->ensureDeviceReadyForHostSwapAcquireWith(address, [&] { answers.push_back("ready"); });
            server->setName("Name", address, note("name"));
            server->fetchNameForDeviceWith(address, [&](auto name) { answers.push_back(name ? "name!" : "none"); });
            server->getSmartRoutingModeFor(address, note("routing"));
            // Mode 0 is accepted for a six-byte address even when the device is unknown, so a no
            // here can come only from the length check.
            server->setSmartRoutingModeFor(address, 0, note("set routing"));
            server->fetchDeviceProfileFor(address, true, [&](auto profile) { answers.push_back(profile ? "profile!" : "no profile"); });
        });
        // The list also proves that each call replied exactly once and in call order; a dropped
        // reply would leave its client waiting.
        EXPECT_EQ(answers, (std::vector<std::string>{"change", "mode", "connect", "disconnect", "paired", "unpair", "ready",
                                                     "name", "none", "routing", "set routing", "no profile"}));
        EXPECT_TRUE(backend->requests().empty());
        EXPECT_EQ(pending(), 0u);
    }
}

TEST_F(BTClassicXPCServerTest, EventsReachEveryConnectedClientInOrder) {
    auto before = recordOf(idle, "id-two");
    fire(&BTClassicIntegration::Handlers::deviceFound, before);
    // Waiting here, before the second client connects, keeps this event out of that client's list.
    EXPECT_EQ(events->events.waitFor(1), std::vector<std::string>{"found aa:bb:cc:00:00:02"});

    auto second = std::make_shared<RecordingClient>();
    auto other = connectClient(second);
    const auto record = recordOf(headset, "id-one");
    fire(&BTClassicIntegration::Handlers::deviceFound, record);
    // This handler takes two records, so it is called directly instead of through fire(), which is
    // given one.
    integration->handlers().deviceChanged(record, record);
    fire(&BTClassicIntegration::Handlers::deviceConnected, record);
    fire(&BTClassicIntegration::Handlers::deviceDisconnected, record);
    fire(&BTClassicIntegration::Handlers::deviceLost, record);
    // The server leaves these two handlers empty, which is how paired and unpaired events never
    // reach a client.
    EXPECT_FALSE(integration->handlers().devicePaired);
    EXPECT_FALSE(integration->handlers().deviceUnpaired);

    const std::vector<std::string> expected = {"found aa:bb:cc:00:00:01", "changed aa:bb:cc:00:00:01",
                                               "connected aa:bb:cc:00:00:01", "disconnected aa:bb:cc:00:00:01",
                                               "lost aa:bb:cc:00:00:01"};
    EXPECT_EQ(second->events.waitFor(5), expected);
    // The first client holds six events: the one sent before the second client joined, then the
    // same five. The first is skipped to compare the rest.
    auto first = events->events.waitFor(6);
    EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end()), expected);
}

TEST_F(BTClassicXPCServerTest, PrewarmRefreshesAndAnnouncesTheKnownDevices) {
    integration->setDevices({recordOf(headset, "id-one"), recordOf(idle, "id-two")});
    client->prewarm();
    // prewarm() has no reply, so the arrival of both events is what tells the test that the work
    // is done and the refresh count can be read.
    EXPECT_EQ(events->events.waitFor(2), (std::vector<std::string>{"found aa:bb:cc:00:00:01", "found aa:bb:cc:00:00:02"}));
    EXPECT_EQ(integration->refreshes, 1);
}

// Connect and disconnect block their caller until the device event, the
// time-out or a newer request for the address.
class ConnectionTableTest : public BTClassicXPCServerTest {
protected:
    // The client call blocks until answered, so it runs on its own thread and leaves the test free
    // to move the clock and fire events. A future from std::async waits for its thread when
    // destroyed, so a test must bring each request to an answer or it hangs at the end of the
    // scope.
    std::future<bool> connecting(const platform::bluetooth::BluezDevice& peer, double timeout, bool connect = true) {
        auto future = std::async(std::launch::async, [this, address = addressOf(peer), timeout, connect] {
            return connect ? client->connect(address, timeout) : client->disconnect(address, timeout);
        });
        return future;
    }
    // Waits for the timers first: advancing the manual clock before a request has armed its timer
    // would miss the time-out. The table is then polled until it holds the expected number of
    // requests.
    void waitForPending(std::size_t count, std::size_t timers) {
        mainClock.waitForPendingTimers(timers);
        EXPECT_TRUE(WexTesting::waitUntil([&] { return pending() == count; }));
    }
    // These 10 s are real time, a limit on a failing test, and have nothing to do with the manual
    // clock.
    static bool answered(std::future<bool>& future) { return future.wait_for(10s) == std::future_status::ready; }
    // Still pending a second before `seconds`; answered no at `seconds`.
    void expectTimeOutAfter(std::future<bool>& request, std::chrono::seconds seconds, std::size_t pendingBefore) {
        // For 5 s the clock moves 4 s, the request must still be pending, and the last second ends
        // it.
        mainClock.advance(seconds - 1s);
        settle();
        EXPECT_EQ(pending(), pendingBefore);
        mainClock.advance(1s);
        // A failed assertion returns from this helper only, which is enough to skip a get() that
        // would block.
        ASSERT_TRUE(answered(request));
        EXPECT_FALSE(request.get());
    }
};

TEST_F(ConnectionTableTest, ANewerRequestCancelsTheOlderAndItsCallerHearsNo) {
    WexTesting::LogLines log;
    auto first = connecting(idle, 30);
    // The first request must hold the address before the second starts, or the two threads could
    // arrive in either order.
    waitForPending(1, 1);
    auto second = connecting(idle, 30);
    ASSERT_TRUE(answered(first));
    EXPECT_FALSE(first.get());
    EXPECT_TRUE(logged(log, "Cancel pending connect/disconnect before starting a new request for aa:bb:cc:00:00:02"));
    EXPECT_TRUE(requested("Disconnect " + idle.path)) << "a cancelled connect is told to close";
    // The newer request has taken the older one's place under the same address, so the count stays
    // at one.
    EXPECT_EQ(pending(), 1u);

    fire(&BTClassicIntegration::Handlers::deviceConnected, recordOf(idle, "id-two"));
    ASSERT_TRUE(answered(second));
    EXPECT_TRUE(second.get());
    EXPECT_EQ(pending(), 0u);
    EXPECT_EQ(events->events.waitFor(1), std::vector<std::string>{"connected aa:bb:cc:00:00:02"});
}

TEST_F(ConnectionTableTest, AnEventOfTheOtherKindLeavesTheRequestPending) {
    auto disconnecting = connecting(headset, 30, false);
    waitForPending(1, 1);
    fire(&BTClassicIntegration::Handlers::deviceConnected, recordOf(headset, "id-one"));
    // Once the client has the event, the server has handled it, so the pending check that follows
    // is not made too early.
    EXPECT_EQ(events->events.waitFor(1), std::vector<std::string>{"connected aa:bb:cc:00:00:01"});
    EXPECT_EQ(pending(), 1u);
    EXPECT_NE(disconnecting.wait_for(0s), std::future_status::ready);

    fire(&BTClassicIntegration::Handlers::deviceDisconnected, recordOf(headset, "id-one"));
    ASSERT_TRUE(answered(disconnecting));
    EXPECT_TRUE(disconnecting.get());
}

TEST_F(ConnectionTableTest, ATimedOutConnectAnswersNoAndALateConnectionIsOnlyBroadcast) {
    WexTesting::LogLines log;
    auto request = connecting(idle, 5);
    waitForPending(1, 1);
    expectTimeOutAfter(request, 5s, 1);
    EXPECT_EQ(pending(), 0u);
    EXPECT_TRUE(logged(log, "Connect with aa:bb:cc:00:00:02 timed out after 5s"));

    // The table no longer has an entry for this address, so the event answers nobody but is still
    // pushed to clients.
    fire(&BTClassicIntegration::Handlers::deviceConnected, recordOf(idle, "id-two"));
    EXPECT_EQ(events->events.waitFor(1), std::vector<std::string>{"connected aa:bb:cc:00:00:02"});
}

// The wire refuses NaN and infinity already; the server clamps on its own too.
TEST_F(ConnectionTableTest, TimeOutsOutsideTheRangeAreClamped) {
    WexTesting::Inbox<bool> answers;
    onMain([&] { server->connect(addressOf(idle), std::nan(""), [&](bool done) { answers.push(done); }); });
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        // Advancing by zero fires what is due now without moving time, so only a time-out of 0 can
        // produce the answer. It is repeated until the answer arrives.
        mainClock.advance(0s);
        settle();
        return !answers.values().empty();
    }));
    EXPECT_EQ(answers.values(), std::vector<bool>{false}) << "NaN counts as no time at all";

    onMain([&] {
        // Uses a different address from the connect below; with the same one, the newer request
        // would cancel the older and no time-out would be seen.
        server->disconnect(addressOf(headset), std::numeric_limits<double>::infinity(),
                           [&](bool done) { answers.push(done); });
    });
    auto huge = connecting(idle, 1e308);
    waitForPending(2, 2);
    // Infinity and 1e308 both become 600 s: the two requests are still pending at 599 s and both
    // end at 600 s.
    expectTimeOutAfter(huge, 600s, 2);
    // The first value is the earlier NaN answer, the second the infinite disconnect.
    EXPECT_EQ(answers.waitFor(2), (std::vector<bool>{false, false}));
}

TEST_F(ConnectionTableTest, ARefusedCommandAnswersNoAtOnce) {
    WexTesting::LogLines log;
    const WCBluetoothAddress unknown("AA:BB:CC:00:00:09");
    // The clock never moves in this test, so a request left waiting for its 30 s would block here;
    // the no comes from the failed start, which leaves no entry behind.
    EXPECT_FALSE(client->connect(unknown, 30));
    EXPECT_TRUE(logged(log, "Failed to start connect/disconnect request for aa:bb:cc:00:00:09"));
    EXPECT_EQ(pending(), 0u);
}

} // namespace
