/*
 * Checks when the link between agent and host ends, and why. A test shapes the host first (its
 * peer, its answer), then calls start, lets the endpoint request, the host validation and the
 * attachment run, and finally breaks one condition. The result comes out by two channels: the exit
 * status pushed to an inbox and the reason read back from the captured log. Time moves by hand, so
 * the deadline is tested to the millisecond, while real child processes stand in for hosts that
 * stop or die.
 */
#include "media-key-tap/KeyInterceptorHostLink.hpp"

#include "media-key-tap/tests/ProcessFixtures.hpp"
#include "media-key-tap/tests/TestHost.hpp"

#include "platform/inputtap/TestSupport/FakeEventTap.hpp"
#include "platform/xpc/LoopbackBus.hpp"

#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using platform::xpc::XPCObject;
using platform::xpc::XPCPeer;

// The host link over a loopback bus with a test host whose process looks
// like `hostPeer`; the endpoint time-out runs on a manual clock. Exits are
// recorded instead of ending the test.
struct LinkHarness {
    explicit LinkHarness(std::optional<XPCPeer> hostPeer = std::nullopt) : host(bus->transportFactory(hostPeer)) {
        // The watchdog gets an empty exit and a clock that no test here advances, so a status in
        // exits comes from the link.
        service = KeyInterceptorService::create({.tapFactory = factory,
                                                 .trust = KeyInterceptorTrust{[](bool) { return true; }, [] { return -1; }},
                                                 .clock = serviceClock,
                                                 .watchdog = {.clock = watchdogClock, .exit = [] {}},
                                                 .watchInputDevices = false});
        link = KeyInterceptorHostLink::create(
            service, {.transport = bus->transportFactory(), .clock = clock, .exit = [this](int status) {
                          exits.push(status);
                      }});
    }
    // The service is stopped while the clocks, the factory and the bus it was given still exist,
    // since members are destroyed after this body.
    ~LinkHarness() { service->stopIntercepting(); }

    void start() {
        link->queue().sync([&] { link->start(); });
    }
    // The empty sync returns once the work already queued on the link's queue has run, so a test
    // can look at exits straight after the advance.
    void advance(platform::dispatch::Clock::Duration duration) {
        clock.advance(duration);
        link->queue().sync([] {});
    }
    // The reason of the one exit, once it happened.
    std::string exitReason() {
        // The comparison covers the whole inbox: a second exit recorded by then or a status other
        // than 0 fails here.
        EXPECT_EQ(exits.waitFor(1), std::vector<int>{0});
        for (const auto& line : log.lines()) {
            // "Exiting: " has nine characters, so "Exiting: host process exited" yields "host
            // process exited".
            if (line.rfind("Exiting: ", 0) == 0) return line.substr(9);
        }
        return {};
    }
    // Waits until the service is attached: it reports its status at once.
    void waitUntilAttached() {
        host.received.waitUntil([](const std::vector<HostMessage>& messages) {
            return std::any_of(messages.begin(), messages.end(),
                               [](const HostMessage& m) { return m.member == "eventTapStatusDidChange:"; });
        });
        ASSERT_EQ(host.agentCount(), 1u);
    }

    WexTesting::LogLines log;
    platform::dispatch::ManualClock clock;
    platform::dispatch::ManualClock serviceClock;
    platform::dispatch::ManualClock watchdogClock;
    std::shared_ptr<platform::inputtap::FakeEventTapFactory> factory =
        std::make_shared<platform::inputtap::FakeEventTapFactory>();
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    // Must stay below bus, because the constructor's initialiser takes the host's transport from
    // it and members are built in declaration order.
    TestHost host;
    std::shared_ptr<KeyInterceptorService> service;
    std::shared_ptr<KeyInterceptorHostLink> link;
    WexTesting::Inbox<int> exits;
};

XPCPeer peerOf(pid_t process) { return XPCPeer::inspect({}, geteuid(), process); }

TEST(KeyInterceptorHostLink, GivesUpBeforeConnectingToTheHost) {
    const HeldChild stopped(HeldChild::State::stopped);
    // A copy of this process's own peer with the identifier swapped for the agent's, so just the
    // identity is wrong and the process itself is real.
    XPCPeer impostor = XPCPeer::currentProcess({});
    impostor.identity->identifier = KeyInterceptorIdentity::processBundleIdentifier();
    XPCPeer noProcess = XPCPeer::currentProcess({});
    noProcess.processID = 0;

    struct Case {
        const char* name;
        std::optional<XPCPeer> hostPeer;
        TestHost::EndpointAnswer answer;
        std::string reason;
        // How many endpoint requests the host saw.
        std::size_t requests;
    };
    // The request count shows how far the link got: the impostor is turned down before its host
    // sees a request, while the other cases get an answer first and fail on that answer or on the
    // validation after it.
    const Case cases[] = {
        {"refusal", std::nullopt, TestHost::EndpointAnswer::none, "host refused to provide an endpoint", 1},
        {"impostor", impostor, TestHost::EndpointAnswer::endpoint, "endpoint provider error: ", 0},
        {"pid 0", noProcess, TestHost::EndpointAnswer::endpoint,
         "host validation failed: SecCodeCopyGuestWithAttributes failed with status -3", 1},
        // A stopped process is not alive: the watch is armed, then the check ends it.
        {"host gone before the watch", peerOf(stopped.pid()), TestHost::EndpointAnswer::endpoint,
         "host process exited before it could be watched", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LinkHarness h(c.hostPeer);
        h.host.answer = c.answer;
        h.start();
        const auto reason = h.exitReason();
        // Compares as many characters as the case gives, so "endpoint provider error: " matches on
        // its 25 characters whatever detail follows. The full reason is printed on a mismatch.
        EXPECT_EQ(reason.substr(0, c.reason.size()), c.reason) << reason;
        EXPECT_EQ(h.host.endpointRequests.values().size(), c.requests);
        // Nothing reached the host's endpoint, and no time passed.
        EXPECT_EQ(h.host.agentCount(), 0u);
        EXPECT_TRUE(h.factory->taps().empty());
        EXPECT_EQ(h.clock.now(), platform::dispatch::Clock::TimePoint{});
    }
}

TEST(KeyInterceptorHostLink, EndsFifteenSecondsAfterStartWithoutAnEndpoint) {
    LinkHarness h;
    h.host.answer = TestHost::EndpointAnswer::silence;
    h.start();
    h.host.endpointRequests.waitFor(1);
    // One millisecond short of the limit must do nothing; the next one makes 15000 ms and must end
    // the link. Together they catch a deadline that is too early as well as one that is too late.
    h.advance(14999ms);
    EXPECT_TRUE(h.exits.values().empty());
    h.advance(1ms);
    EXPECT_EQ(h.exitReason(), "host did not provide an endpoint in time");
}

TEST(KeyInterceptorHostLink, ConnectedAgentEndsWithItsHostAndLeavesNoTap) {
    HeldChild helper(HeldChild::State::running);
    LinkHarness h(peerOf(helper.pid()));
    h.start();
    h.waitUntilAttached();
    h.host.agent().send("setInterceptedKeyTypes:", {XPCObject::array({XPCObject::int64(0)})});
    h.host.settle();
    // Held by the test so that its invalidation count can still be read after the link has ended.
    // The at call throws if the key types produced no tap.
    const auto tap = h.factory->taps().at(0);
    // The time-out was cancelled by the connection.
    h.advance(20s);
    EXPECT_TRUE(h.exits.values().empty());

    // The host object lives in this process and stays on the bus; what dies is the child whose pid
    // it presents. The exit therefore has to come from watching the process, not from a lost
    // connection.
    helper.kill();
    EXPECT_EQ(h.exitReason(), "host process exited");
    EXPECT_EQ(tap->invalidationCount(), 1);
}

TEST(KeyInterceptorHostLink, HelperLeavingTheBusEndsTheAgent) {
    LinkHarness h;
    h.start();
    h.waitUntilAttached();
    h.host.leave();
    const auto reason = h.exitReason();
    // Whichever the agent notices first.
    EXPECT_TRUE(reason == "endpoint provider connection interrupted" || reason == "host connection ended") << reason;
}

} // namespace
} // namespace KeyInterceptor
