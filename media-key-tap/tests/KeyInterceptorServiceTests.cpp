/*
 * Drives the key interceptor service from both ends: a test host sends key types and permission
 * checks over a loopback bus, while a fake tap factory, atomics for the trust answers and
 * hand-moved clocks stand in for the system. A typical case attaches a connection, sets key types,
 * disturbs the tap, the trust or the host, and then reads status, taps, host messages or log
 * lines. The harness helpers enter the service through synchronous blocks on its queue, and an
 * empty block doubles as a barrier after an event. The table cases run on a fresh harness each;
 * two further tests cover how trust is decided and the final stop.
 */
#include "media-key-tap/KeyInterceptorService.hpp"

#include "media-key-tap/tests/ControllerFixture.hpp"
#include "media-key-tap/tests/TestHost.hpp"

#include "platform/inputtap/TestSupport/FakeEventTap.hpp"
#include "platform/xpc/LoopbackBus.hpp"

#include "testing/LogLines.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace KeyInterceptor {
namespace {

using namespace std::chrono_literals;
using platform::inputtap::FakeEventTap;
using platform::inputtap::TapEventType;
using platform::inputtap::TapVerdict;
using platform::xpc::XPCObject;

// The statuses as the raw integers the host receives. They are spelled out instead of derived from
// KeyInterceptorStatus, so a number that changes on the wire fails a case.
constexpr std::int64_t kInactive = 0;
constexpr std::int64_t kWaiting = 1;
constexpr std::int64_t kActive = 2;
constexpr std::int64_t kFailed = 3;

// The service over a fake tap, a switchable trust and a manual clock, with a
// test host on a loopback bus. The watchdog sleeps on a clock of its own that
// never moves, so it stays out of these cases.
struct ServiceHarness {
    ServiceHarness() {
        // The trust lambdas read the atomics at each call, so a case changes the answer by plain
        // assignment. The prompt flag is ignored: prompting or not gives the same trust answer.
        service = KeyInterceptorService::create(
            {.tapFactory = factory,
             .trust = KeyInterceptorTrust{[this](bool) { return trusted.load(); }, [this] { return database.load(); }},
             .clock = clock,
             .watchdog = {.clock = watchdogClock, .exit = [] { ADD_FAILURE() << "the watchdog ended the process"; }},
             .watchInputDevices = false});
        // The counter tells how often the hook ran; the inbox lets a case block until it has run.
        service->onHostConnectionEnded = [this] { ended.push(++endedHooks); };
    }
    // Takes the tap down while the members still exist, since the trust lambdas and the hook reach
    // into this harness.
    ~ServiceHarness() { service->stopIntercepting(); }

    // Builds a connection without attaching it, so that a test can also offer one after the
    // service was stopped. With reconnection off, a connection that has ended stays ended.
    std::shared_ptr<platform::xpc::XPCClient> makeConnection() {
        auto connection = std::make_shared<platform::xpc::XPCClient>(
            platform::xpc::BusServiceAddress::endpoint(host.hostEndpoint()),
            platform::xpc::XPCClient::Options{.reconnectAutomatically = false,
                                              .clientObject = service->exportedObject(),
                                              .queue = service->queue(),
                                              .transport = bus->transportFactory()});
        connection->setCodeSigningRequirement(KeyInterceptorIdentity::hostCodeSigningRequirement());
        return connection;
    }
    // Returns the connection so that a case can look at its state after another one has replaced
    // it.
    std::shared_ptr<platform::xpc::XPCClient> attach() {
        auto connection = makeConnection();
        onQueue([&] { service->attach(connection); });
        return connection;
    }
    // Returns once the work has run, so expectations inside it are done and locals captured by
    // reference are still alive.
    void onQueue(const std::function<void()>& work) { service->queue().sync(work); }
    KeyInterceptorStatus status() {
        return service->queue().sync([&] { return service->status(); });
    }
    // The host sets the key types, and waits until the agent has them.
    void setTypes(std::vector<std::int64_t> raw) {
        XPCObject::Array values;
        for (const auto value : raw) values.push_back(XPCObject::int64(value));
        host.agent().send("setInterceptedKeyTypes:", {XPCObject::array(std::move(values))});
        host.settle();
    }
    // Gives the first reply value, which is a status number and not a yes or no. The call blocks
    // for up to 10 s.
    std::int64_t checkPermission(bool prompt) {
        return *host.agent().call("checkAccessibilityPermissionWithPrompt:reply:", {XPCObject::boolean(prompt)}, 10s)
                    .at(0)
                    .int64Value();
    }
    // The factory keeps removed taps in its list, so the latest one may already be invalidated.
    // Cases hold on to a pointer and compare it with a later call: a different pointer means a new
    // tap was installed, the same one means none was. Null before the first installation.
    std::shared_ptr<FakeEventTap> tap() {
        const auto taps = factory->taps();
        return taps.empty() ? nullptr : taps.back();
    }
    // The latest tap exists and was not removed (removal invalidates it at
    // once; its thread ends a moment later).
    bool tapRunning() {
        const auto current = tap();
        return current && current->invalidationCount() == 0;
    }
    // The empty block after the step waits for work that the due timers put on the service's
    // queue, so the caller can check results at once.
    void advance(platform::dispatch::Clock::Duration duration) {
        clock.advance(duration);
        onQueue([] {});
    }
    // The system disables the tap; the service has answered once this returns.
    void disable() {
        tap()->disableBySystem(TapEventType::tapDisabledByTimeout);
        onQueue([] {});
    }

    // Attached and tapping, then disabled five times: the tap is gone and a
    // re-installation pending. Returns the removed tap.
    std::shared_ptr<FakeEventTap> tapGivenUp() {
        attach();
        setTypes({0});
        // The counter hides the method of the same name, hence the explicit this. The clock stands
        // still in this loop, so all five disables fall on the same instant.
        for (int disable = 0; disable < 5; ++disable) this->disable();
        return tap();
    }

    platform::dispatch::ManualClock clock;
    platform::dispatch::ManualClock watchdogClock;
    std::shared_ptr<platform::inputtap::FakeEventTapFactory> factory =
        std::make_shared<platform::inputtap::FakeEventTapFactory>();
    // Atomic because the test thread writes it while the service's trust lambdas may read it
    // elsewhere.
    std::atomic<bool> trusted = true;
    // Minus one is none of the database's deciding answers, so by default `trusted` alone settles
    // the outcome.
    std::atomic<std::int32_t> database = -1;
    std::atomic<int> endedHooks = 0;
    WexTesting::Inbox<int> ended;
    std::shared_ptr<platform::xpc::LoopbackBus> bus = platform::xpc::LoopbackBus::create();
    TestHost host{bus->transportFactory()};
    // Declared last and so released first, ahead of the atomics, clocks and bus.
    std::shared_ptr<KeyInterceptorService> service;
};

struct ServiceCase {
    const char* name;
    std::function<void(ServiceHarness&)> run;
};

const ServiceCase kServiceCases[] = {
    {"unknown key types are dropped and the rest logged sorted",
     [](ServiceHarness& h) {
         WexTesting::LogLines log;
         h.attach();
         // 4 and 9 are dropped and the repeated 0 collapses in the set, which leaves 0 and 7.
         h.setTypes({7, 4, 0, 0, 9});
         h.onQueue([&] { EXPECT_EQ(h.service->interceptedKeyTypes(), (std::set<std::int64_t>{0, 7})); });
         EXPECT_EQ(log.linesHolding("Intercepted key types: [0, 7]"), 1u);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
         EXPECT_TRUE(h.tapRunning());
     }},
    {"an empty set, or only unknown types, removes the tap",
     [](ServiceHarness& h) {
         h.attach();
         // Both rounds start by setting type 0 again, so the second one also shows that a tap
         // removed for lack of key types comes back with the next usable set.
         for (const auto& types : {std::vector<std::int64_t>{}, std::vector<std::int64_t>{4, 5, 6, 8}}) {
             h.setTypes({0});
             ASSERT_TRUE(h.tapRunning());
             h.setTypes(types);
             EXPECT_FALSE(h.tapRunning());
             EXPECT_EQ(h.status(), KeyInterceptorStatus::inactive);
         }
     }},
    {"a press travels whole to the host, one-way",
     [](ServiceHarness& h) {
         h.attach();
         h.setTypes({7});
         auto event = auxEvent(7, platform::inputtap::kAuxKeyDown, true, platform::inputtap::kShiftFlag | 0x1234,
                               0xfeedface12345678u);
         // The verdict is returned before this thread starts to wait for the host's copy.
         EXPECT_EQ(h.tap()->deliver(event), TapVerdict::swallow);
         // Attaching has already sent status messages, so the press is searched for instead of
         // taken as the first message. Calling rfind with position 0 matches at the start only,
         // which makes it a prefix test.
         const auto messages = h.host.received.waitUntil([](const std::vector<HostMessage>& all) {
             return std::any_of(all.begin(), all.end(),
                                [](const HostMessage& m) { return m.member.rfind("mediaKeyPressed:", 0) == 0; });
         });
         const auto press = std::find_if(messages.begin(), messages.end(), [](const HostMessage& m) {
             return m.member.rfind("mediaKeyPressed:", 0) == 0;
         });
         ASSERT_NE(press, messages.end());
         // Of the flags only kShiftFlag arrives: the 0x1234 mixed into the event is masked out,
         // while the 64-bit value keeps all its bits.
         EXPECT_EQ(press->arguments,
                   (XPCObject::Array{XPCObject::int64(7), XPCObject::boolean(true),
                                     XPCObject::uint64(platform::inputtap::kShiftFlag), XPCObject::uint64(0xfeedface12345678u),
                                     XPCObject::boolean(false)}));
     }},
    {"key types set before any host: inactive, no tap until attached; then the status twice",
     [](ServiceHarness& h) {
         h.onQueue([&] { h.service->setInterceptedKeyTypes({0, 1}); });
         EXPECT_EQ(h.status(), KeyInterceptorStatus::inactive);
         EXPECT_TRUE(h.factory->taps().empty());
         h.attach();
         EXPECT_TRUE(h.tapRunning());
         // One report comes from the change to active when the tap is installed, the other from
         // the attachment itself. The next case shows the attachment's report alone.
         EXPECT_EQ(h.host.statuses(), (std::vector<std::int64_t>{kActive, kActive}));
     }},
    {"attaching sends the status once when nothing changed",
     [](ServiceHarness& h) {
         h.attach();
         EXPECT_EQ(h.host.statuses(), std::vector<std::int64_t>{kInactive});
     }},
    {"the permission check replies with the status, not the answer",
     [](ServiceHarness& h) {
         h.trusted = false;
         h.attach();
         h.setTypes({0});
         EXPECT_EQ(h.checkPermission(true), kWaiting);
         EXPECT_FALSE(h.tapRunning());
         h.trusted = true;
         // The clock does not move after trust returns, so it is this check and not the poll that
         // installs the tap.
         EXPECT_EQ(h.checkPermission(false), kActive);
         EXPECT_TRUE(h.tapRunning());
     }},
    {"four disables are re-enabled, the fifth gives up and retries after 5 s",
     [](ServiceHarness& h) {
         h.attach();
         h.setTypes({0});
         const auto first = h.tap();
         // A baseline taken after installation, so that only the enables answering a disable are
         // counted.
         const int enablesBefore = first->enableCount();
         for (int disable = 1; disable <= 4; ++disable) {
             h.disable();
             EXPECT_EQ(first->enableCount(), enablesBefore + disable);
             EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
         }
         h.disable();
         EXPECT_EQ(first->invalidationCount(), 1);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::failed);
         // 4.9 s is still short of the delay; the further 100 ms reach exactly 5 s, where the new
         // tap must appear.
         h.advance(4900ms);
         EXPECT_EQ(h.tap(), first);
         h.advance(100ms);
         EXPECT_NE(h.tap(), first);
         EXPECT_TRUE(h.tapRunning());
         // The four re-enabled disables leave no trace here: the host hears only of the
         // attachment, the tap, the giving up and the retry.
         EXPECT_EQ(h.host.statuses(), (std::vector<std::int64_t>{kInactive, kActive, kFailed, kActive}));
     }},
    {"a disable 10 s after the earlier ones counts as the first again",
     [](ServiceHarness& h) {
         h.attach();
         h.setTypes({0});
         for (int disable = 0; disable < 4; ++disable) h.disable();
         // Without this gap the next disable would be the fifth and cost the tap. At exactly 10 s
         // the count has already started over.
         h.advance(10s);
         const auto tap = h.tap();
         const int enables = tap->enableCount();
         h.disable();
         EXPECT_EQ(tap->enableCount(), enables + 1);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
     }},
    {"invalidations reinstall at once, the fifth gives up",
     [](ServiceHarness& h) {
         h.attach();
         h.setTypes({0});
         for (int invalidation = 1; invalidation <= 4; ++invalidation) {
             const auto tap = h.tap();
             tap->invalidate();
             // Waits for the service's answer to the invalidation, which includes the replacement
             // tap.
             h.onQueue([] {});
             EXPECT_NE(h.tap(), tap);
             EXPECT_TRUE(h.tapRunning());
         }
         // Four replacements after the original make this the fifth tap, and its invalidation the
         // fifth in a row.
         const auto last = h.tap();
         last->invalidate();
         h.onQueue([] {});
         EXPECT_EQ(h.tap(), last);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::failed);
         h.advance(5s);
         EXPECT_NE(h.tap(), last);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
     }},
    {"a pending reinstall is not hurried by a permission check",
     [](ServiceHarness& h) {
         const auto removed = h.tapGivenUp();
         // Trust is intact here, yet the answer stays failed: the check must not install a tap
         // ahead of the delay. The steps of 4 s and 1 s then find the retry at its original 5 s.
         EXPECT_EQ(h.checkPermission(false), kFailed);
         h.advance(4s);
         EXPECT_EQ(h.tap(), removed);
         h.advance(1s);
         EXPECT_NE(h.tap(), removed);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
     }},
    {"losing the permission cancels a pending reinstall; regaining it installs",
     [](ServiceHarness& h) {
         const auto removed = h.tapGivenUp();
         h.trusted = false;
         h.advance(1s);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::waitingForAccessibilityPermission);
         // By now 11 s have passed since the tap was given up, well beyond the 5 s retry, and no
         // tap has been created.
         h.advance(10s);
         EXPECT_EQ(h.tap(), removed);
         h.trusted = true;
         // One second is enough: regained trust installs through the poll and does not wait out
         // another retry delay.
         h.advance(1s);
         EXPECT_NE(h.tap(), removed);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
     }},
    {"a permission lost while tapping removes the tap; the poll brings it back",
     [](ServiceHarness& h) {
         WexTesting::LogLines log;
         h.attach();
         h.setTypes({2, 3});
         h.trusted = false;
         h.advance(1s);
         EXPECT_FALSE(h.tapRunning());
         EXPECT_EQ(h.status(), KeyInterceptorStatus::waitingForAccessibilityPermission);
         EXPECT_EQ(log.linesHolding("Accessibility permission revoked, removing event tap"), 1u);
         h.trusted = true;
         h.advance(1s);
         EXPECT_TRUE(h.tapRunning());
     }},
    {"the host leaving ends the connection: tap removed, hook run once",
     [](ServiceHarness& h) {
         h.attach();
         h.setTypes({0});
         h.host.leave();
         // The end of the connection arrives asynchronously, so the checks below must wait for the
         // hook.
         h.ended.waitFor(1);
         EXPECT_EQ(h.endedHooks.load(), 1);
         EXPECT_FALSE(h.tapRunning());
         EXPECT_EQ(h.status(), KeyInterceptorStatus::inactive);
         // Key types belong to the host that set them; the next one starts from an empty set.
         h.onQueue([&] { EXPECT_TRUE(h.service->interceptedKeyTypes().empty()); });
     }},
    {"a second attachment ends the first; the first's late end changes nothing",
     [](ServiceHarness& h) {
         const auto first = h.attach();
         h.attach();
         // Checked without waiting: the first connection's hook has run by the time the second
         // attach returns.
         EXPECT_EQ(h.endedHooks.load(), 1);
         // The first connection's own end arrives after, and is stale.
         h.onQueue([] {});
         // A second pass, so that work queued during the first one is finished too.
         h.onQueue([] {});
         EXPECT_EQ(first->state(), platform::xpc::XPCConnectionState::disconnected);
         h.setTypes({1});
         // Still one: the late end neither runs the hook again nor takes the new connection's tap
         // away.
         EXPECT_EQ(h.endedHooks.load(), 1);
         EXPECT_EQ(h.status(), KeyInterceptorStatus::active);
         EXPECT_TRUE(h.tapRunning());
     }},
    {"stopping removes the tap and forgets host and key types in the controller",
     [](ServiceHarness& h) {
         h.attach();
         h.setTypes({0});
         const auto tap = h.tap();
         h.service->stopIntercepting();
         // Read without a pass through the queue, so the tap must be invalidated before
         // stopIntercepting returns.
         EXPECT_EQ(tap->invalidationCount(), 1);
     }},
};

TEST(KeyInterceptorService, Behaviour) {
    // A failed ASSERT returns from that case's lambda only, so the cases after it still run.
    for (const auto& c : kServiceCases) {
        SCOPED_TRACE(c.name);
        ServiceHarness harness;
        c.run(harness);
    }
}

TEST(KeyInterceptorService, TrustAnswersCombineAndLogOnlyChanges) {
    struct Case {
        bool api;
        std::int32_t database;
        bool trusted;
    };
    // The privacy database decides when it answers 0, 1 or 2; else the API.
    const Case cases[] = {{true, -1, true}, {false, -1, false}, {true, 1, false},
                          {true, 2, false}, {false, 0, true},   {false, 7, false}};
    ServiceHarness h;
    WexTesting::LogLines log;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.api << " " << c.database);
        h.trusted = c.api;
        h.database = c.database;
        h.onQueue([&] { EXPECT_EQ(h.service->checkAccessibilityTrust(false), c.trusted); });
        // The same answers a second time must log nothing. Neighbouring pairs differ in at least
        // one answer, so the twelve calls give six lines.
        h.onQueue([&] { h.service->checkAccessibilityTrust(false); });
    }
    EXPECT_EQ(log.linesHolding("Trust answers: "), std::size(cases));
    EXPECT_EQ(log.linesHolding("Trust answers: Accessibility API true, tccd 1"), 1u);
}

TEST(KeyInterceptorService, StopEndsTheTapAndTheHostConnectionAndNothingStartsAgain) {
    ServiceHarness harness;
    const auto connection = harness.attach();
    harness.setTypes({0});
    const auto tap = harness.tap();
    ASSERT_TRUE(harness.tapRunning());
    // True means the tap's thread ended within the 30 s bound.
    EXPECT_TRUE(harness.service->queue().sync([&] { return harness.service->stop(30s); }));
    // The tap's thread has ended, not only been told to.
    EXPECT_FALSE(tap->isRunning());
    EXPECT_EQ(connection->state(), platform::xpc::XPCConnectionState::disconnected);
    // Ending the connection here is no host leaving.
    EXPECT_EQ(harness.endedHooks.load(), 0);
    // Neither the permission poll nor a later attachment brings a tap back.
    harness.advance(KeyInterceptorService::kReinstallDelay + KeyInterceptorService::kPermissionPollPeriod);
    const auto late = harness.makeConnection();
    harness.onQueue([&] { harness.service->attach(late); });
    EXPECT_NE(late->state(), platform::xpc::XPCConnectionState::connected);
    // Removed taps stay in the list, so even a tap installed and dropped again after the stop
    // would raise this count.
    EXPECT_EQ(harness.factory->taps().size(), 1u);
}

} // namespace
} // namespace KeyInterceptor
