// The now-playing service in this process on the loopback bus, over a
// scripted controller: requests, events forwarded to every client, info
// coalescing on a manual clock, activation, peers refused and start-up.

#include "services/playback-relay/PlaybackRelay.hpp"
#include "services/playback-relay/PlaybackRelayAppDelegate.hpp"

#include "now-playing/center/PlaybackRelayInterface.hpp"
#include "now-playing/center/tests/PlaybackRelayTestSupport.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/XPC/XPCConnectionAuthenticators.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/xpc/LoopbackBus.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <stdexcept>

using namespace WexNowPlaying;
using namespace platform::xpc;
using namespace std::chrono_literals;
using WexBase::Value;
using WexNowPlayingTesting::RecordingClient;

namespace {

// Limits waits for things that should arrive, and costs nothing when they do. Checks that nothing
// arrives run their full time, so they use 50 ms or 200 ms instead.
constexpr auto kWait = 10s;

NowPlayingOriginData origin(std::int64_t id) { return NowPlayingOriginData(id, "Origin " + std::to_string(id), id == 1, std::nullopt); }

// The controller's side, scripted: it records what the relay asks and fires
// the callbacks the relay installed.
class ScriptedController final : public PlaybackRelayController {
public:
    // Holds a line for each recorded request, in order, and lets a test thread wait for lines
    // pushed from the relay's side.
    WexTesting::Inbox<std::string> calls;
    // The origins this controller knows, with their info. It has no lock, so tests fill it before
    // they connect a client.
    std::map<std::int64_t, Value::Dictionary> infos;

    void setAvailableOriginsChanged(AvailableOriginsChanged callback) override {
        // Only this one of the four setters records a line, so one complete installation of the
        // callbacks counts as a single "install".
        calls.push("install");
        std::lock_guard lock(mutex_);
        available_ = std::move(callback);
    }
    void setActiveOriginChanged(ActiveOriginChanged callback) override {
        std::lock_guard lock(mutex_);
        active_ = std::move(callback);
    }
    void setOriginNowPlayingInfoChanged(OriginNowPlayingInfoChanged callback) override {
        std::lock_guard lock(mutex_);
        info_ = std::move(callback);
    }
    void setPlaybackStateChanged(PlaybackStateChanged callback) override {
        std::lock_guard lock(mutex_);
        state_ = std::move(callback);
    }
    void activate() override { calls.push("activate"); }
    std::optional<Value::Dictionary> latestNowPlayingInfoForOrigin(std::int64_t originID) override {
        const auto found = infos.find(originID);
        return found == infos.end() ? std::nullopt : std::optional(found->second);
    }
    void sendCommand(const NowPlayingCommandData& command, std::int64_t originID,
                     PlaybackRelayProtocol::CommandReply completion) override {
        calls.push("command " + std::to_string(command.command) + " #" + std::to_string(originID));
        // An origin missing from infos is unknown and is answered within the call, as the
        // interface demands. Command 0 for origin 9 records "command 0 #9" and then completes with
        // the error.
        if (!infos.contains(originID)) {
            return completion(std::nullopt, WexBase::DomainError("NowPlayingController", -1, "Couldn't find origin controller"));
        }
        completion(Value::Dictionary{{"statuses", Value::Array{}}}, std::nullopt);
    }
    void refreshOriginID(std::int64_t originID) override { calls.push("refresh #" + std::to_string(originID)); }
    // Fires the infos in ascending order of origin and records "push state" last. A test that sees
    // the record knows that the info callbacks have been called, though the relay may still be
    // holding the changes in its batch.
    void pushCurrentStateForAllRegisteredOrigins() override {
        for (const auto& [id, info] : infos) fireInfo(origin(id), info);
        calls.push("push state");
    }
    void performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest&, PlaybackRelayProtocol::ErrorReply completion) override {
        calls.push("playback");
        completion(WexBase::DomainError("org.wexlo.WexNowPlaying", 1, "Music playback is unsupported"));
    }

    // Waiting for zero entries with no timeout takes what is there now, so this counts without
    // blocking.
    std::size_t count(const std::string& call) {
        const auto all = calls.waitFor(0, 0ms);
        return std::count(all.begin(), all.end(), call);
    }
    // The fire methods run the relay's callbacks on the calling thread. The callbacks must be
    // installed by then, since calling an empty std::function throws; tests therefore activate a
    // client first.
    void fireAvailable(std::optional<std::vector<NowPlayingOriginData>> origins) { callback(available_)(std::move(origins)); }
    void fireActive(std::int64_t id) { callback(active_)(id); }
    void fireState(std::int64_t id, MRPlaybackState state) { callback(state_)(id, state); }
    void fireInfo(NowPlayingOriginData data, std::optional<Value::Dictionary> info) {
        callback(info_)(std::move(data), std::move(info), std::nullopt, std::nullopt);
    }

private:
    // Copies the callback under the lock and lets the caller run it after the lock is released. A
    // callback that came back into one of the setters would otherwise block on the same mutex.
    template <class F>
    F callback(const F& stored) {
        std::lock_guard lock(mutex_);
        return stored;
    }
    std::mutex mutex_;
    AvailableOriginsChanged available_;
    ActiveOriginChanged active_;
    OriginNowPlayingInfoChanged info_;
    PlaybackStateChanged state_;
};

// Runs a relay, its scripted controller and its clients in one process over a loopback bus. The
// relay's queue takes its time from clock_, so batches close when a test advances the clock and
// not when real time passes. Tests usually go through connect(), which brings up the relay, then
// activate(), then the controller's fire methods, and read the result from the recorder.
class PlaybackRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("WEXLO_HOME", home_.path().string());
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
    }
    void TearDown() override {
        // Clients go before the relay, so it is invalidated with none of them left connected by
        // the fixture.
        clients_.clear();
        if (relay_) relay_->invalidate();
        WexFoundation::DiskLog::flush();
    }

    // Made on first use, so the tests that build a relay or a delegate of their own do not get a
    // second one on the same bus. Coalescing starts before resume() lets clients in.
    PlaybackRelay& relay() {
        if (!relay_) {
            relay_ = PlaybackRelay::make({.controller = controller_,
                                          .authenticator = authenticator_,
                                          .transport = bus_->transportFactory(),
                                          .mainQueue = main_});
            relay_->startInfoCoalescing();
            relay_->resume();
        }
        return *relay_;
    }

    struct Connected {
        std::shared_ptr<RecordingClient> recorder;
        std::unique_ptr<XPCClient> xpc;
        // Dereferences the service object, so it may be used only on a connection the relay
        // accepted. A refused peer has none.
        PlaybackRelayProxy service() const { return PlaybackRelayProxy(*xpc->serviceObject()); }
    };
    // A client connected to the relay, in the process peer describes.
    Connected& connect(std::optional<XPCPeer> peer = std::nullopt) {
        // The relay has to be serving before a client tries to connect.
        relay();
        auto recorder = std::make_shared<RecordingClient>();
        auto object = std::make_shared<XPCExportedObject>();
        // The recorder is attached before the connection is made, so the relay has something to
        // deliver to from the first push.
        configureNowPlayingClientInterface(*object, recorder);
        auto xpc = std::make_unique<XPCClient>(WexFoundation::XPCServiceID::nowPlaying(),
                                               XPCClient::Options{.clientObject = object, .transport = bus_->transportFactory(peer)});
        xpc->connect();
        clients_.push_back(std::make_unique<Connected>(Connected{recorder, std::move(xpc)}));
        // The vector holds pointers, so this reference stays valid when a later connect() makes
        // the vector grow.
        return *clients_.back();
    }
    // Activates through client and waits until the relay has pushed the state.
    void activate(Connected& client) {
        // The count is taken before the request, and the wait is for a higher one. On a second
        // activation it starts at 1 and waits for 2, so the earlier push cannot satisfy it.
        const auto pushes = controller_->count("push state");
        client.service().activate();
        controller_->calls.waitUntil(
            [&](const auto& calls) { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "push state")) > pushes; },
            kWait);
    }

    // Lets the main queue run what is queued, then time pass on its clock.
    void letPass(std::chrono::milliseconds duration) {
        // Changes already fired have to be processed first, so that their interval starts before
        // the clock moves; otherwise the advance would be lost on them. The second sync waits for
        // the work that the advance made due.
        main_.sync([] {});
        clock_.advance(duration);
        main_.sync([] {});
    }

    WexTesting::TemporaryFolder home_;
    WexTesting::ScopedEnvironment environment_;
    // Lines are read once the main queue has run dry and the disk log is written.
    WexTesting::LogLines log_{[this] {
        main_.sync([] {});
        WexFoundation::DiskLog::flush();
    }};
    platform::dispatch::ManualClock clock_;
    // The queue keeps a pointer to clock_, which is declared before it and so outlives it.
    platform::dispatch::DispatchQueue main_{"main", {.clock = &clock_}};
    std::shared_ptr<LoopbackBus> bus_ = LoopbackBus::create();
    std::shared_ptr<ScriptedController> controller_ = std::make_shared<ScriptedController>();
    // The service's own check: the built-in requirement, nothing more accepted.
    std::shared_ptr<platform::xpc::XPCConnectionAuthenticator> authenticator_ =
        std::make_shared<WexFoundation::BuiltInXPCCodeRequirementConnectionAuthenticator>();
    std::shared_ptr<PlaybackRelay> relay_;
    std::vector<std::unique_ptr<Connected>> clients_;
};

TEST_F(PlaybackRelayTest, RequestsGoToTheControllerAndItsAnswersComeBackUnchanged) {
    controller_->infos[1] = Value::Dictionary{{"title", "Known"}};
    const auto service = connect().service();
    WexTesting::Inbox<std::string> replies;
    // Turns a reply into one comparable line: the value or "nil", then the domain, code and text
    // of an error. The unknown origin's reply reads "nil NowPlayingController -1 Couldn't find
    // origin controller".
    auto describe = [](const std::optional<Value::Dictionary>& value, std::exception_ptr error) {
        std::string text = value ? Value(*value).description() : "nil";
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const WexBase::DomainError& domainError) {
                text += fmt::format(" {} {} {}", domainError.domain(), domainError.code(), domainError.errorDescription());
            }
        }
        return text;
    };
    service.latestNowPlayingInfoForOrigin(1, kWait, [&](auto value, auto error) { replies.push(describe(value, error)); });
    // Origin 2 is not in infos. That is no error for this request: the reply has neither a value
    // nor an error and reads "nil".
    service.latestNowPlayingInfoForOrigin(2, kWait, [&](auto value, auto error) { replies.push(describe(value, error)); });
    service.sendCommand(NowPlayingCommandData(1, true, std::nullopt), 1, kWait,
                        [&](auto value, auto error) { replies.push(describe(value, error)); });
    service.sendCommand(NowPlayingCommandData(0, true, std::nullopt), 9, kWait,
                        [&](auto value, auto error) { replies.push(describe(value, error)); });
    service.performPlaybackRequest(NowPlayingSystemPlaybackQueueRequest::initWithTrackIdentifiers({"1"}), kWait,
                                   [&](auto error) { replies.push(describe(std::nullopt, error)); });
    // An unknown origin is answered all the same.
    service.refreshOrigin(9, kWait, [&](auto error) { replies.push(describe(std::nullopt, error) + " refreshed"); });

    // The comparison includes order, so replies have to arrive in the order of the requests.
    EXPECT_EQ(replies.waitFor(6, kWait),
              (std::vector<std::string>{R"({"title": "Known"})", "nil", R"({"statuses": []})",
                                        "nil NowPlayingController -1 Couldn't find origin controller",
                                        "nil org.wexlo.WexNowPlaying 1 Music playback is unsupported", "nil refreshed"}));
    EXPECT_EQ(controller_->count("refresh #9"), 1u);
}

TEST_F(PlaybackRelayTest, ControllerEventsReachEveryClientInTheOrderTheyHappened) {
    auto& first = connect();
    auto& second = connect();
    // Only the first client activates, yet both are expected to get the events. infos is empty, so
    // activation itself pushes no info and the recorders start with the events below.
    activate(first);
    // A missing list has to reach clients as an empty one, hence "origins 0".
    controller_->fireAvailable(std::nullopt);
    controller_->fireActive(2);
    controller_->fireState(2, 1);
    controller_->fireAvailable(std::vector{origin(1), origin(2)});
    const std::vector<std::string> expected{"origins 0", "active #2", "state #2 1", "origins 2"};
    main_.sync([] {});
    EXPECT_EQ(first.recorder->seen.waitFor(4, kWait), expected);
    EXPECT_EQ(second.recorder->seen.waitFor(4, kWait), expected);
    // One line for two clients: the relay logs the event, not each delivery.
    EXPECT_EQ(log_.linesHolding("[Service] Forwarding available origins changed with 0 origins."), 1u);
    EXPECT_EQ(log_.linesHolding("[Service] Forwarding available origins changed with 2 origins."), 1u);
    EXPECT_EQ(log_.linesHolding("[Service] Forwarding active origin changed with #2."), 1u);
}

TEST_F(PlaybackRelayTest, InfoChangesAreCoalescedToTheLastOfEachOriginPerBatch) {
    const Value::Dictionary art{{"title", "art"}, {std::string(kNowPlayingInfoArtworkData), WexBase::Data{1, 2}}};
    struct Step {
        std::int64_t origin;
        std::optional<Value::Dictionary> info;
    };
    auto titled = [](int n) { return std::optional(Value::Dictionary{{"title", std::to_string(n)}}); };
    // A batch closes at its fifth change or after 50 ms, whichever comes first, and keeps the last
    // change of each origin. The rows share one relay and one client, so each must leave the batch
    // empty for the next. In the third row origin 2's title 1 is replaced by 3, and origin 1 is
    // delivered first although origin 2 changed first.
    const struct {
        const char* name;
        std::vector<Step> changes;
        std::chrono::milliseconds wait;
        std::vector<std::string> forwarded;
        std::vector<std::string> lines;
    } cases[] = {
        {"five changes of one origin close the batch at once with the fifth values",
         {{1, titled(1)}, {1, titled(2)}, {1, titled(3)}, {1, titled(4)}, {1, titled(5)}},
         0ms,
         {"info #1 5"},
         {"🌽 Forwarding now playing info changed for origin #1. With info? Yes! With artwork? Nope!"}},
        {"four changes wait for the interval",
         {{1, titled(1)}, {1, titled(2)}, {1, titled(3)}, {1, titled(4)}},
         50ms,
         {"info #1 4"},
         {}},
        {"two origins in one batch give one change each",
         {{2, titled(1)}, {1, titled(2)}, {2, titled(3)}},
         50ms,
         {"info #1 2", "info #2 3"},
         {}},
        {"a change without a dictionary says so",
         {{3, std::nullopt}},
         50ms,
         {"info #3 -"},
         {"🌽 Forwarding now playing info changed for origin #3. With info? Nope! With artwork? Nope!"}},
        {"a change with artwork says so",
         {{4, art}},
         50ms,
         {"info #4 art"},
         {"🌽 Forwarding now playing info changed for origin #4. With info? Yes! With artwork? Yes!"}},
    };
    auto& client = connect();
    activate(client);
    // How many pushes the earlier rows have used up; each row compares only what comes after them.
    std::size_t received = 0;
    for (const auto& c : cases) {
        for (const auto& step : c.changes) controller_->fireInfo(origin(step.origin), step.info);
        letPass(c.wait - 1ms);
        if (c.wait > 0ms) {
            // At 49 ms on the manual clock nothing may have arrived. The call asks for one push
            // too many, so it waits its full 50 ms of real time before it reports the unchanged
            // count. The last millisecond then closes the batch.
            EXPECT_EQ(client.recorder->seen.waitFor(received + 1, 50ms).size(), received) << c.name << ": too early";
            letPass(1ms);
        }
        const auto seen = client.recorder->seen.waitFor(received + c.forwarded.size(), kWait);
        // The min() keeps the start within the range when pushes are missing: with 3 already used
        // and only 2 seen, the offset is 2 and the row compares an empty list instead of reading
        // past the end.
        EXPECT_EQ(std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(std::min(received, seen.size())), seen.end()),
                  c.forwarded)
            << c.name;
        received += c.forwarded.size();
        // Counts over the whole log so far, so a row that checks a line needs an origin no earlier
        // row has used: 1, 3 and 4 here.
        for (const auto& line : c.lines) EXPECT_EQ(log_.linesHolding("[Service] " + line), 1u) << c.name << ": " << line;
    }
    // A full second without changes spans twenty intervals, and none of them may send anything.
    letPass(1s);
    EXPECT_EQ(client.recorder->seen.waitFor(received + 1, 50ms).size(), received) << "no empty batches";
}

TEST_F(PlaybackRelayTest, ASecondActivateInstallsNothingTwiceButPushesTheStateAgain) {
    controller_->infos[1] = Value::Dictionary{{"title", "Playing"}};
    auto& client = connect();
    activate(client);
    // The state pushed on activation passes through the coalescing too, so it reaches the client
    // only after the interval.
    letPass(50ms);
    EXPECT_EQ(client.recorder->seen.waitFor(1, kWait), std::vector<std::string>{"info #1 Playing"});
    activate(client);
    letPass(50ms);
    // The repeated info is identical and still delivered: coalescing drops changes within a batch,
    // not values that were sent before.
    EXPECT_EQ(client.recorder->seen.waitFor(2, kWait), (std::vector<std::string>{"info #1 Playing", "info #1 Playing"}));
    EXPECT_EQ(controller_->count("install"), 1u);
    EXPECT_EQ(controller_->count("activate"), 1u);
    EXPECT_EQ(controller_->count("push state"), 2u);
    controller_->fireState(1, 2);
    main_.sync([] {});
    // Two infos and one state make three. Asking for a fourth gives a duplicate 200 ms to show up.
    EXPECT_EQ(client.recorder->seen.waitFor(4, 200ms).size(), 3u) << "one event, one push";
    EXPECT_EQ(log_.linesHolding("[Service] Activate"), 2u);
}

TEST_F(PlaybackRelayTest, AnUnidentifiedPeerIsNotServed) {
    auto outsider = XPCPeer::currentProcess({});
    // The same process as the test's, but without an identity, which is what the relay's
    // authenticator has to turn down.
    outsider.identity.reset();
    auto& intruder = connect(outsider);
    EXPECT_FALSE(intruder.xpc->serviceObject()) << "its connection is refused";
    // Its messages, sent straight to the service's object, are refused too.
    const auto transport = bus_->connect(outsider);
    std::promise<CallResult> answer;
    // Calls the object directly over the bus, past XPCClient and its missing service object. This
    // shows that the relay checks the sender of a message and not only the opening of a
    // connection.
    transport->call(WexFoundation::XPCServiceID::nowPlaying().name(), "/xpc/service", playbackrelay::kRefreshOriginMember,
                    {XPCObject::int64(1)}, kWait, [&](CallResult result) { answer.set_value(std::move(result)); });
    // Has no timeout of its own; it relies on the call being completed, at the latest when kWait
    // runs out.
    const auto result = answer.get_future().get();
    ASSERT_TRUE(std::holds_alternative<XPCError>(result));
    EXPECT_EQ(std::get<XPCError>(result).errorCode(), XPCError::Code::refused);
    // The refused call must not get as far as the controller, whatever the caller was told.
    EXPECT_EQ(controller_->count("refresh #1"), 0u);
    transport->close();
}

TEST_F(PlaybackRelayTest, ARelayWithoutItsControllerOrAuthenticatorIsRefused) {
    // Each call leaves out one required option, first the authenticator and then the controller,
    // with everything else in place, so each exception can be put down to that one option.
    EXPECT_THROW(PlaybackRelay::make({.controller = controller_, .transport = bus_->transportFactory()}), std::invalid_argument);
    EXPECT_THROW(PlaybackRelay::make({.authenticator = authenticator_, .transport = bus_->transportFactory()}),
                 std::invalid_argument);
}

TEST_F(PlaybackRelayTest, StartUpLeavesTheCloudScopeOutBeforeServingAndTerminationOnlyLogs) {
    // The disabled scopes belong to the whole process. Clearing them first makes sure that the set
    // checked below comes from this launch, and clearing them at the end keeps it from reaching
    // other tests.
    WexFoundation::CompositeKeyValueStore::setDisabledScopes({});
    PlaybackRelayAppDelegate delegate({.relay = {.controller = controller_,
                                                 .authenticator = authenticator_,
                                                 .transport = bus_->transportFactory(),
                                                 .mainQueue = main_}});
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(WexFoundation::CompositeKeyValueStore::disabledScopes(),
              (std::unordered_set<WexFoundation::SettingsScope>{WexFoundation::SettingsScope::cloud()}));
    XPCClient client(WexFoundation::XPCServiceID::nowPlaying(), {.transport = bus_->transportFactory()});
    // The connection can succeed only if the launch has already brought the relay up and let
    // clients in.
    client.connect();
    ASSERT_TRUE(client.serviceObject());
    PlaybackRelayProxy(*client.serviceObject()).activate();
    // Waits for two records, "install" and "activate", the first things an activation leaves in
    // the controller.
    controller_->calls.waitFor(2, kWait);
    EXPECT_EQ(controller_->count("activate"), 1u);
    delegate.applicationWillTerminate();
    EXPECT_EQ(log_.linesHolding("[ServiceApp] Finished launching."), 1u);
    EXPECT_EQ(log_.linesHolding("[Service] Bootstrap"), 1u);
    EXPECT_EQ(log_.linesHolding("[ServiceApp] Will terminate."), 1u);
    // Termination has only logged, so the relay is still serving. It belongs to the delegate and
    // relay_ is empty, so TearDown would not end it.
    delegate.service().invalidate();
    WexFoundation::CompositeKeyValueStore::setDisabledScopes({});
}

} // namespace
