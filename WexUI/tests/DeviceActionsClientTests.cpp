// The device actions client against the fake helper: in process as an
// override (with no usable bus at all) and over a private session bus. Every
// member, every way of answering (late, never, twice, from another thread,
// failing), a helper that restarts, refused peers and malformed messages.

#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/DeviceActions/DeviceActionsWire.hpp"
#include "WexUI/DeviceActions/DeviceActionsObject.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>

using namespace WexUI;
using namespace std::chrono_literals;
using platform::xpc::XPCConnectionState;
using Answer = FakeHelper::Answer;

namespace {

// The id "A1" is the one the widget links and the plain-text failure below use. No address is set
// here, so members that take a Bluetooth address are given one built separately.
const WexFoundation::Device kHeadset{.id = "A1", .brand = "Dovez", .marketingName = "ZorPods"};

// One address for both ends: the fake helper serves it and the clients look it up. Repeated use
// does not clash, since each bus-backed helper here runs on a private bus of its own.
platform::xpc::BusServiceAddress helperAddress() {
    return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.WexUITestHelper"));
}

// With override the client calls the fake directly; with bus the same call is encoded, sent and
// decoded. Running a test over both shows that the wire changes neither answers nor errors.
enum class Path { override, bus };

std::string name(Path path) { return path == Path::override ? "override" : "bus"; }

// The fake helper and a client of it on a main queue of the test's own, in
// process or over a private bus.
class Helper {
public:
    // The bus has to be up before the fake serves on it, and the service has to be served before
    // the client is made. On the bus path the caller's service option is replaced; the other
    // options, such as timeouts and peer policy, pass through unchanged.
    explicit Helper(Path path, DeviceActionsClient::Options options = {}) : path_(path) {
        if (path == Path::bus) {
            bus_.emplace(folder_.path(), "");
            fake->serve(helperAddress());
            options.service = helperAddress();
        } else {
            // The override never needs the bus: there is none to use.
            environment_.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        }
        // A null service makes the client go to options.service over the bus; a non-null one is
        // called in process.
        client = std::make_shared<DeviceActionsClient>(path == Path::override ? fake : nullptr, main, options);
    }

    // Takes things down in the order client, service, bus. Left to the members' own destruction,
    // bus_ would go first, as it is declared last, while the client and the fake still used it.
    ~Helper() {
        client.reset();
        fake->stopServing();
        if (bus_) bus_->stop();
    }

    // Runs a member whose completion gives a T and waits for it; counts its
    // completions and checks that they run on the main queue.
    template <class T>
    T complete(const std::function<void(std::function<void(T)>)>& start) {
        // Shared because std::function needs a copyable callable and a promise can only be moved.
        // It also keeps the promise alive for a second answer that arrives after this function has
        // returned.
        auto answered = std::make_shared<std::promise<T>>();
        auto future = answered->get_future();
        // Starts again from zero for each member, so the count a test reads afterwards is that of
        // its last complete() call. onMain is not reset and covers the helper's whole life.
        completions = 0;
        start([this, answered](T value) {
            // Once a completion has run off the main queue this stays false, whatever later
            // completions do.
            onMain = onMain && main.isCurrent();
            // Setting a promise twice throws, so a second completion is counted but its value
            // dropped. Two answers leave completions at 2, which the test can then report.
            if (++completions == 1) answered->set_value(std::move(value));
        });
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return future.get();
    }

    // Adapts a completion without a value to complete(). The true handed on means just that the
    // completion ran, not that the helper succeeded.
    void completeDone(const std::function<void(std::function<void()>)>& start) {
        complete<bool>([&](std::function<void(bool)> done) { start([done] { done(true); }); });
    }

    // Lets the main queue run what was posted to it so far (a second answer, say).
    void drainMain() {
        // An empty block run with sync returns after the work queued ahead of it. Several turns
        // are needed because that work may post more: if block A posts block B, the first turn
        // waits for A and the second for B.
        for (int turn = 0; turn < 3; ++turn) main.sync([] {});
    }

    // Declared first so that it is destroyed last, after the client and the fake that post to it.
    // The test body runs on its own thread, not on this queue, so it may call the blocking
    // members.
    platform::dispatch::DispatchQueue main{"main"};
    std::shared_ptr<FakeHelper> fake = std::make_shared<FakeHelper>();
    std::shared_ptr<DeviceActionsClient> client;
    // Completions of the latest complete() call. Read it after drainMain(), or a late second
    // answer could be missed.
    int completions = 0;
    bool onMain = true;

private:
    Path path_;
    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    // Engaged on the bus path alone. It is declared after folder_, so the folder that holds the
    // bus's files is removed after the bus is gone.
    std::optional<WexTesting::PrivateSessionBus> bus_;
};

// Turns the outcome into text, so that success and failure can be compared with one expected
// string. Another exception type is not caught and fails the test by itself.
std::string errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DeviceActionsError& error) {
        return error.errorDescription();
    }
    return "no error";
}

// No code stands for success, so a body that does not throw is recorded as a failure here. The
// value returned after that merely satisfies the return type.
DeviceActionsError::Code codeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const DeviceActionsError& error) {
        return error.code();
    }
    ADD_FAILURE() << "no error";
    return DeviceActionsError::Code::invalidReply;
}

} // namespace

// Calls each member once in a fixed order and compares the helper's log with that order at the
// end. Adding or moving a call here means changing the expected list as well.
TEST(DeviceActionsClient, EveryMemberReachesTheHelperAndBringsItsAnswer) {
    for (const auto path : {Path::override, Path::bus}) {
        SCOPED_TRACE(name(path));
        Helper helper(path);
        auto& client = *helper.client;
        // A fixed date rather than the current time, so that the entry read back can be compared
        // for equality.
        const ZorPodsWidgetEntryV2 entry{.date = WexBase::Date{700000000}, .viewModel = DeviceViewModel(kHeadset)};
        helper.fake->setWidgetEntry(entry);
        const platform::xpc::XPCEndpoint statsEndpoint{":1.99", "/xpc/stats"};
        // An endpoint is stored for stats and none for widgetManager, which gives the two lookups
        // below one success and one failure.
        helper.fake->setRelayedEndpoint(RelayedService::stats, statsEndpoint);
        const WexFoundation::WCBluetoothAddress address(WexBase::Data{1, 2, 3, 4, 5, 6});

        const auto response = helper.complete<ConnectionResponse>(
            [&](auto done) { client.connect(WexCore::HeadsetConnectionRequest(kHeadset), done); });
        EXPECT_EQ(response, ConnectionResponse::success());
        EXPECT_TRUE(helper.complete<bool>([&](auto done) { client.disconnect(address, done); }));
        helper.completeDone([&](auto done) { client.cancelConnection(address, done); });
        // Has no completion to wait for. Its place in the log, between its neighbours, is checked
        // at the end.
        client.cancelPendingConnection();
        // Waits for the answer, which is the device as the helper describes it after the change,
        // not the one passed in.
        EXPECT_EQ(client.setListeningMode(WexFoundation::ListeningMode::adaptive, kHeadset).currentListeningMode,
                  WexFoundation::ListeningMode::adaptive);
        client.performWidgetAction(WUIWidgetDeepLink::showStatusWindow("A1"));
        helper.completeDone([&](auto done) { client.configureBatteryAlerts(kHeadset, done); });
        // The negative coordinate checks that the sign survives the wire. The log records just the
        // member's name, so the point and the device id are compared separately through
        // contextMenus().
        client.showHeadsetContextMenu(DeviceListViewModel(kHeadset, std::nullopt, "Studio"), ScreenPoint{40, -7});
        EXPECT_EQ(client.fetchZorPodsWidgetEntry(), entry);
        helper.completeDone([&](auto done) { client.clearAssetCaches(done); });
        helper.completeDone([&](auto done) { client.clearWidgetCaches(done); });
        EXPECT_EQ(client.createStatsClient().endpointValue(), statsEndpoint);
        // The helper is asked even though it has nothing to give, so this failed lookup is logged
        // too. That is why relayedEndpoint stands twice in the expected list.
        EXPECT_EQ(errorOf([&] { client.createWidgetManagerClient(); }), "No endpoint for widgetManager");
        const WexBase::Data snapshot = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xd0, 0x08};
        // The bytes are compared exactly as stored, so re-encoding them on the way would show.
        helper.fake->setMobileStateSnapshotData(snapshot);
        EXPECT_EQ(client.mobileDevicesControllerStateSnapshotData(), snapshot);

        // One-way members arrive in the order sent, among the others.
        const std::vector<std::string> expected = {
            "connect", "disconnect", "cancelConnection", "cancelPendingConnection", "setListeningMode",
            "performWidgetAction", "configureBatteryAlerts", "showHeadsetContextMenu", "fetchZorPodsWidgetEntry",
            "clearAssetCaches", "clearWidgetCaches", "relayedEndpoint", "relayedEndpoint",
            "mobileDevicesControllerStateSnapshotData"};
        // Waits for all 14 calls before comparing, since a one-way call may still be on its way
        // when the client's method returns.
        EXPECT_EQ(helper.fake->calls().waitFor(expected.size()), expected);
        EXPECT_TRUE(helper.onMain);
        // Must follow the wait above: by then the one-way context menu request has been logged.
        EXPECT_EQ(helper.fake->contextMenus(), (std::vector<std::pair<std::string, std::optional<ScreenPoint>>>{
                                                   {kHeadset.id, ScreenPoint{40, -7}}}));
    }
}

// Runs each way of answering over both paths. The late case covers connect alone; the others also
// run two blocking members and the cache clearing.
TEST(DeviceActionsClient, EachRequestIsAnsweredOnceOnTheMainQueueHoweverTheHelperAnswers) {
    struct Case {
        Answer answer;
        // What clearAssetCaches' completion, connect's response and
        // setListeningMode's error are.
        std::string response;
        // Also expected from the snapshot fetch. A blocking member throws the bare reason, while
        // connect puts "failure: " before it: "The helper did not answer in time" against
        // "failure: The helper did not answer in time".
        std::string listeningModeError;
    };
    // The late row's second string is not compared, because that case makes no blocking call.
    const std::vector<Case> cases = {
        {Answer::late, "success", "no error"},
        {Answer::never, "failure: The helper did not answer in time", "The helper did not answer in time"},
        {Answer::twice, "success", "no error"},
        {Answer::offThread, "success", "no error"},
        {Answer::error, std::string("failure: ") + FakeHelper::kFailureReason, FakeHelper::kFailureReason},
    };
    for (const auto path : {Path::override, Path::bus}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(name(path) + " " + test.response);
            // Only an answer that never comes waits for the deadline.
            Helper helper(path, {.connectTimeout = test.answer == Answer::never ? 300ms : 30s,
                                 .requestTimeout = test.answer == Answer::never ? 300ms : 30s});
            // Applies to each member called from here on. For never, the four calls below each run
            // into the 300 ms deadline, so that case takes about 1.2 seconds per path.
            helper.fake->setAnswer(test.answer);
            if (test.answer == Answer::late) {
                // Released once the helper has the request: the answer cannot come sooner.
                std::thread release([&] {
                    helper.fake->calls().waitFor(1);
                    helper.fake->releaseLateAnswers();
                });
                const auto response = helper.complete<ConnectionResponse>(
                    [&](auto done) { helper.client->connect(WexCore::HeadsetConnectionRequest(kHeadset), done); });
                // Joined before the comparison and before the helper goes out of scope, because
                // the thread uses the helper by reference and a joinable std::thread that is
                // destroyed ends the process.
                release.join();
                EXPECT_EQ(response.description(), test.response);
            } else {
                const auto response = helper.complete<ConnectionResponse>(
                    [&](auto done) { helper.client->connect(WexCore::HeadsetConnectionRequest(kHeadset), done); });
                EXPECT_EQ(response.description(), test.response);
                // Has no completion that could carry the failure, so the error arrives as an
                // exception on the calling thread.
                EXPECT_EQ(errorOf([&] { helper.client->setListeningMode(WexFoundation::ListeningMode::normal, kHeadset); }),
                          test.listeningModeError);
                EXPECT_EQ(errorOf([&] { helper.client->mobileDevicesControllerStateSnapshotData(); }),
                          test.listeningModeError);
                // The cache clearing reports whether the helper cleared them:
                // a missing answer and the helper's failure both report false.
                EXPECT_EQ(helper.complete<bool>([&](auto done) { helper.client->clearAssetCachesReporting(done); }),
                          test.answer != Answer::never && test.answer != Answer::error);
            }
            // The second answer of the twice case may still be queued when complete() returns.
            // Without this turn the count could be read as 1 before it had the chance to become 2.
            helper.drainMain();
            // Counts the last completion member run: connect in the late case, the cache clearing
            // in the others.
            EXPECT_EQ(helper.completions, 1);
            EXPECT_TRUE(helper.onMain);
        }
    }
}

// The snapshot as the helper's device feeds serve it beside the device
// actions on one object: the same bytes the feeds' own client reads, and the
// property list the feeds encoded. A helper that is gone gives an error.
TEST(DeviceActionsClient, StateSnapshotArrivesAsTheDeviceFeedsServeIt) {
    // Uses the feeds service itself instead of the fixture, because the feeds and the device
    // actions have to share one exported object.
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    // The service's callback reads this by reference when asked, so it has to outlive the service.
    // The same holds for endpointCause below.
    WexIMDClient::MobileDevicesController::StateSnapshot snapshot;
    snapshot.devicesByUDID.emplace("00008110-000A", WexIMDClient::MobileDevice{
        .id = "00008110-000A", .name = "Kim's iPhone", .deviceClass = WexFoundation::MobileDeviceClass::builtIn("iPhone")});
    snapshot.errorHistoryByUDID.emplace("00008110-000A", WexBase::Data{1, 2, 3});
    auto fake = std::make_shared<FakeHelper>();
    // Why the feeds' host has no endpoint; none: the feeds' default answer.
    std::optional<WexBase::DomainError> endpointCause;
    auto feeds = std::make_unique<WexCore::DeviceFeedsService>(WexCore::DeviceFeedsService::Options{
        .mobileStateSnapshot = [&] { return snapshot; },
        .mobileServiceEndpoint =
            [&](WexCore::DeviceFeedsService::EndpointCompletion done) {
                // With a cause set, the request ends with that error. Otherwise it is passed to
                // the callback a default-constructed Options carries, so the feeds' own answer is
                // tested and not a copy of it.
                if (endpointCause) return done(*endpointCause);
                WexCore::DeviceFeedsService::Options{}.mobileServiceEndpoint(std::move(done));
            },
        .extraMembers = [&](platform::xpc::XPCExportedObject& object) { addDeviceActionsMembers(object, fake); }});
    // The service has to be answering before the first client call below.
    feeds->resume();
    platform::dispatch::DispatchQueue main("main");
    // No service address is given, so the client's default has to lead to the feeds service. The
    // fake is not passed in either: it can be reached just through the members added above.
    auto client = std::make_shared<DeviceActionsClient>(nullptr, main, DeviceActionsClient::Options{.requestTimeout = 10s});

    const auto bytes = client->mobileDevicesControllerStateSnapshotData();
    // The fake was never given a snapshot, so these bytes can only come from the feeds' member.
    // Comparing them with a fresh encoding also pins the binary format.
    EXPECT_EQ(bytes, WexFoundation::Coding::toPropertyList(snapshot, WexBase::PropertyListFormat::binary));
    WexCore::DeviceFeedsClient feedsClient({});
    EXPECT_EQ(feedsClient.mobileStateSnapshotData(), bytes);
    EXPECT_EQ(feedsClient.mobileStateSnapshot().devicesByUDID.at("00008110-000A").name, "Kim's iPhone");

    // Without a mobile-device service the feeds' own error arrives typed;
    // their own client reads its words.
    try {
        (void)client->createMobileDevicePairingController({});
        ADD_FAILURE() << "no error";
    } catch (const DeviceActionsError& error) {
        // Compares the domain and code as well as the words, so a caller can tell errors apart
        // without reading text.
        EXPECT_EQ(error.cause(), WexBase::DomainError(WexCore::DeviceFeedsService::errorDomain(),
                                                      WexCore::DeviceFeedsService::ErrorCode::noMobileServiceEndpoint,
                                                      "No mobile-device service."));
    }
    try {
        (void)feedsClient.mobileServiceEndpoint();
        ADD_FAILURE() << "no error";
    } catch (const platform::xpc::XPCError& error) {
        // The same refusal reaches this client as the transport's own error type: the code says
        // that the far side failed, and the words are the feeds'.
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::remoteFailure);
        EXPECT_EQ(error.errorDescription(), "No mobile-device service.");
    }
    // The host's own cause crosses as it gave it.
    endpointCause = WexBase::DomainError("test.MobileDevice", 7, "The mobile-device service is restarting.");
    // The callback looks at endpointCause on each request, so assigning it changes the next answer
    // without restarting the service.
    try {
        (void)client->createMobileDevicePairingController({});
        ADD_FAILURE() << "no error";
    } catch (const DeviceActionsError& error) {
        EXPECT_EQ(error.cause(), *endpointCause);
    }

    feeds->invalidate();
    feeds.reset();
    // Checks that an error is reported but not which one, so the wording for a vanished helper can
    // change freely.
    EXPECT_NE(errorOf([&] { client->mobileDevicesControllerStateSnapshotData(); }), "no error");
    client.reset();
    bus.stop();
}

TEST(DeviceActionsClient, BlockingMembersRefuseToWaitOnTheMainQueue) {
    Helper helper(Path::override);
    // Runs the call on the client's own main queue, where blocking would hold up the completions
    // posted there.
    const auto code = helper.main.sync([&] { return codeOf([&] { helper.client->fetchZorPodsWidgetEntry(); }); });
    EXPECT_EQ(code, DeviceActionsError::Code::wrongQueue);
    // The refusal comes before anything is sent: the helper has logged no request.
    EXPECT_TRUE(helper.fake->calls().values().empty());
}

// A widget's timeline waits on a worker while the main queue may be busy
// drawing: the helper's answer reaches it without passing the main queue.
TEST(DeviceActionsClient, ABlockingMembersAnswerReachesItWhileTheMainQueueIsBusy) {
    // Over the bus, so that the answer really arrives from outside the calling thread.
    Helper helper(Path::bus);
    const ZorPodsWidgetEntryV2 entry{.date = WexBase::Date{700000000}, .viewModel = DeviceViewModel(kHeadset)};
    helper.fake->setWidgetEntry(entry);
    std::promise<void> release;
    // A shared future can be copied into the queued block, which a plain future cannot.
    auto released = release.get_future().share();
    // Parks the main queue until release is set. If the answer had to pass through this queue, the
    // fetch below could not finish.
    helper.main.async([released] { released.wait(); });

    // The async policy forces a real thread. A deferred task would not start during wait_for and
    // would report deferred instead of ready.
    auto fetched = std::async(std::launch::async, [&] { return helper.client->fetchZorPodsWidgetEntry(); });
    const auto status = fetched.wait_for(10s);
    // Released before the assertion, which returns from the test when it fails. With the queue
    // still parked, the destructors that then run could wait for it without end.
    release.set_value();
    ASSERT_EQ(status, std::future_status::ready);
    EXPECT_EQ(fetched.get(), entry);
}

TEST(DeviceActionsClient, ConnectionStateFollowsTheHelperAcrossARestart) {
    Helper helper(Path::bus);
    WexTesting::Inbox<XPCConnectionState> states;
    // Subscribed before activate(), so that the initial notConnected is recorded too. The token is
    // declared after the inbox and therefore ends the subscription before the inbox is destroyed.
    const auto token = helper.client->connectionStateChanges().sink([&](const XPCConnectionState& state) {
        states.push(state);
    });
    helper.client->activate();
    // Each step waits for its state before the next one starts, so a quick stop and restart cannot
    // blur two changes into one.
    ASSERT_EQ(states.waitFor(2).size(), 2u);

    helper.fake->stopServing();
    ASSERT_EQ(states.waitFor(3).size(), 3u);
    // activate() is not called again: the client has to notice by itself that the service is back
    // under the same address.
    helper.fake->serve(helperAddress());
    ASSERT_EQ(states.waitFor(4).size(), 4u);
    EXPECT_EQ(states.values(), (std::vector<XPCConnectionState>{XPCConnectionState::notConnected,
                                                                XPCConnectionState::connected,
                                                                XPCConnectionState::disconnected,
                                                                XPCConnectionState::connected}));
    // The helper that came back answers.
    helper.completeDone([&](auto done) { helper.client->clearWidgetCaches(done); });
}

TEST(DeviceActionsClient, RefusedPeersGetNoAnswer) {
    // Nothing is installed there: every peer is outside the installation.
    const platform::xpc::PeerPolicy refuseAll({"/nonexistent/wexlo"}, getuid(), "");
    {
        SCOPED_TRACE("the client refuses the helper");
        // The fixture replaces just the service address, so the refusing policy reaches the
        // client. The fake itself is served normally.
        Helper helper(Path::bus, {.peerPolicy = refuseAll});
        WexTesting::Inbox<XPCConnectionState> states;
        const auto token = helper.client->connectionStateChanges().sink([&](const XPCConnectionState& state) {
            states.push(state);
        });
        helper.client->activate();
        // Waits for the final state rather than a number of states, so the steps the client passes
        // through on the way are left open.
        EXPECT_EQ(states.waitUntil([](const auto& seen) { return seen.back() == XPCConnectionState::failed; }).back(),
                  XPCConnectionState::failed);
        // A call made after the refusal reports refused, not a timeout or a missing helper.
        EXPECT_EQ(codeOf([&] { helper.client->performWidgetAction(WUIWidgetDeepLink::connect("A1")); }),
                  DeviceActionsError::Code::refused);
    }
    {
        SCOPED_TRACE("the helper refuses the client");
        Helper helper(Path::bus);
        // The constructor has already served the fake without this policy, so it has to be
        // withdrawn and served again.
        helper.fake->stopServing();
        helper.fake->serve(helperAddress(), {.peerPolicy = refuseAll});
        EXPECT_EQ(codeOf([&] { helper.client->performWidgetAction(WUIWidgetDeepLink::connect("A1")); }),
                  DeviceActionsError::Code::refused);
        // The refused message was stopped before the fake's members: nothing was logged.
        EXPECT_TRUE(helper.fake->calls().values().empty());
    }
}

TEST(DeviceActionsClient, MalformedMessagesNeverReachTheHelper) {
    Helper helper(Path::bus);
    // A raw client is needed because the typed client encodes its arguments itself and could not
    // send these.
    platform::xpc::XPCClient raw(helperAddress(), {});
    raw.connect();
    const auto service = raw.serviceObject();
    ASSERT_TRUE(service.has_value());
    using platform::xpc::XPCObject;
    // Each row breaks one member's arguments: missing, of the wrong type, out of range, not
    // decodable, or a valid record of another kind. For addresses, six bytes are used elsewhere in
    // these tests, so three and seven stand for too short and too long.
    const std::vector<std::pair<std::string, XPCObject::Array>> messages = {
        {DeviceActionsWire::kDisconnect, {XPCObject::data({1, 2, 3})}},
        {DeviceActionsWire::kDisconnect, {}},
        {DeviceActionsWire::kConnect, {XPCObject::data({0x62, 0x70, 0x6c, 0x69, 0x73, 0x74})}},
        {DeviceActionsWire::kSetListeningMode, {XPCObject::int64(99), DeviceActionsWire::record(kHeadset)}},
        {DeviceActionsWire::kSetListeningMode, {XPCObject::int64(1), XPCObject::string("not a device")}},
        {DeviceActionsWire::kPerformWidgetAction, {XPCObject::data({0, 1, 2})}},
        {DeviceActionsWire::kEndpoint, {XPCObject::string("everything")}},
        {DeviceActionsWire::kNowPlayingFetchWidgetEntry, {}},
        {DeviceActionsWire::kNowPlayingFetchWidgetEntry, {DeviceActionsWire::record(kHeadset)}},
        {DeviceActionsWire::kNowPlayingFetchWidgetLauncherState,
         {XPCObject::string("yes"), DeviceActionsWire::record(NowPlayingWidgetEntryConfiguration{})}},
        {DeviceActionsWire::kNowPlayingSendCommand, {XPCObject::data({0x62, 0x70, 0x6c, 0x69, 0x73, 0x74})}},
        {DeviceActionsWire::kNowPlayingPlayContentItem, {XPCObject::string("item")}},
        {DeviceActionsWire::kNowPlayingLaunchApp, {}},
        {DeviceActionsWire::kRestoreMobileDevice, {}},
        {DeviceActionsWire::kRestoreMobileDevice, {XPCObject::data({1, 2})}},
        {DeviceActionsWire::kRestoreMobileDevice, {XPCObject::string("00008110-001A2B3C4D5E6F70"), XPCObject::data(WexBase::Data(7, 0))}},
        {DeviceActionsWire::kRestoreMobileDevice, {XPCObject::string("00008110-001A2B3C4D5E6F70"), XPCObject::string("address")}},
    };
    for (const auto& [member, arguments] : messages) {
        try {
            service->call(member, arguments, 10s);
            ADD_FAILURE() << member << " was answered";
        } catch (const platform::xpc::XPCError& error) {
            // The code separates arguments turned down while decoding from a timeout or a failure
            // of the helper itself. The member's name in the message tells which row went wrong.
            EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::invalidArguments) << member;
        }
    }
    // Checked after the whole table: not one of these messages got as far as the fake.
    EXPECT_TRUE(helper.fake->calls().values().empty());
    raw.invalidate();
}

// The helper's failure keeps its domain and code on the way to the client,
// in process and over the bus; on the bus it is the wire form a raw peer
// reads too. A plain reason (the XPC layer's own for a handler that threw,
// or an older helper's) still reads as the helper's failure with its words.
TEST(DeviceActionsClient, AHelpersFailureArrivesWithItsDomainAndCode) {
    // Returns the typed cause and checks on the way that the error's words are the cause's words.
    // An empty result can mean an error without a cause or no error at all; the second is also
    // recorded as a failure.
    const auto causeOf = [](const std::function<void()>& body) -> std::optional<WexBase::DomainError> {
        try {
            body();
        } catch (const DeviceActionsError& error) {
            EXPECT_EQ(error.code(), DeviceActionsError::Code::helperFailure);
            EXPECT_EQ(error.errorDescription(), error.cause() ? error.cause()->errorDescription() : "no cause");
            return error.cause();
        }
        ADD_FAILURE() << "no error";
        return std::nullopt;
    };
    for (const auto path : {Path::override, Path::bus}) {
        SCOPED_TRACE(name(path));
        Helper helper(path);
        helper.fake->setAnswer(Answer::error);
        EXPECT_EQ(causeOf([&] { helper.client->setListeningMode(WexFoundation::ListeningMode::normal, kHeadset); }),
                  FakeHelper::failure());
        EXPECT_EQ(causeOf([&] { helper.client->performWidgetAction(WUIWidgetDeepLink::showStatusWindow("A1")); }),
                  FakeHelper::failure());
        // What follows looks at the wire form, which the override path does not have.
        if (path != Path::bus) continue;

        platform::xpc::XPCClient raw(helperAddress(), {});
        raw.connect();
        const auto service = raw.serviceObject();
        ASSERT_TRUE(service.has_value());
        try {
            service->call(DeviceActionsWire::kPerformWidgetAction,
                          {DeviceActionsWire::record(WUIWidgetDeepLink::showStatusWindow("A1"))}, 10s);
            ADD_FAILURE() << "answered";
        } catch (const platform::xpc::XPCError& error) {
            EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::remoteFailure);
            // A raw peer gets the same domain error from the reply, so the typed cause is carried
            // by the message and not added by the device actions client.
            EXPECT_EQ(error.remoteCause(), FakeHelper::failure());
            EXPECT_EQ(error.errorDescription(), FakeHelper::failure().errorDescription());
        }
        raw.invalidate();
    }

    // A helper whose failure is plain text.
    WexTesting::TemporaryFolder folder;
    // The fixtures of the loop are gone by now, so the same helper address is free to be served on
    // a new bus.
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    // Fails with words alone: no domain and no code are given, as opposed to the fake's failure
    // above.
    object->handle(DeviceActionsWire::kPerformWidgetAction, [](platform::xpc::XPCMessage&, platform::xpc::XPCReply reply) {
        reply.fail(platform::xpc::XPCError(platform::xpc::XPCError::Code::remoteFailure, "No live device has the id A1"));
    });
    // Throws without using the reply, so the XPC layer has to answer in its place.
    object->handle(DeviceActionsWire::kClearAssetCaches, [](platform::xpc::XPCMessage&, platform::xpc::XPCReply) {
        throw std::runtime_error("The cache folder is gone");
    });
    platform::xpc::XPCServer server(helperAddress(), object, nullptr, {});
    server.resume();
    platform::dispatch::DispatchQueue main("main");
    auto client = std::make_shared<DeviceActionsClient>(nullptr, main, DeviceActionsClient::Options{.service = helperAddress()});
    // Words without a typed cause still become one: the client puts them under the unreadable
    // domain with code 0 and keeps the text as it was.
    EXPECT_EQ(causeOf([&] { client->performWidgetAction(WUIWidgetDeepLink::showStatusWindow("A1")); }),
              WexBase::DomainError(WexBase::OutcomeWire::unreadableDomain(), 0, "No live device has the id A1"));
    // Captured by reference, which holds because the test waits for the value before the promise
    // leaves scope. The completion runs on the separate main queue, so waiting here does not block
    // it.
    std::promise<bool> cleared;
    client->clearAssetCachesReporting([&](bool done) { cleared.set_value(done); });
    EXPECT_FALSE(cleared.get_future().get());
    client->invalidate();
    client.reset();
    server.invalidate();
    bus.stop();
}

// Covers the members that read now-playing state, those that act on it, and the listening mode
// without a device, first answered and then failing.
TEST(DeviceActionsClient, NowPlayingMembersAndTheCurrentHeadsetReachTheHelper) {
    WexNowPlaying::NowPlayingInfo info;
    info.id = "song";
    info.title = "Song";
    info.playback.state = 1;
    const NowPlayingWidgetEntry entry{.date = WexBase::Date{700000000}, .info = info, .theme = NowPlayingWidgetTheme::artwork};
    WexNowPlaying::NowPlayingLauncherState launcher;
    launcher.isLoadingApps = true;
    const NowPlayingWidgetEntryConfiguration configuration{0, true};
    for (const auto path : {Path::override, Path::bus}) {
        SCOPED_TRACE(name(path));
        Helper helper(path);
        auto& client = *helper.client;
        // Nothing stored: each fetch answers none.
        EXPECT_EQ(client.nowPlayingFetchCurrentInfo(), std::nullopt);
        // Set after the first fetch on purpose: that one had to bring an empty answer across, and
        // the same call now brings the stored value.
        helper.fake->setNowPlayingInfo(info);
        helper.fake->setNowPlayingWidgetEntry(entry);
        helper.fake->setLauncherState(launcher);
        EXPECT_EQ(client.nowPlayingFetchCurrentInfo(), info);
        EXPECT_EQ(client.nowPlayingFetchWidgetEntry(configuration), entry);
        EXPECT_EQ(client.nowPlayingFetchWidgetLauncherState(true, configuration), launcher);
        client.nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::pause());
        client.nowPlayingPlayContentItem(WexNowPlaying::NowPlayingContentItem{.id = "album"});
        client.nowPlayingLaunchApp(WexNowPlaying::NowPlayingAppRecord{.id = "player", .name = "Player"});
        // Without a device the call goes to another member, logged as
        // setListeningModeOnCurrentHeadset, and the helper chooses the headset. The id "current"
        // is the fake's answer for it.
        EXPECT_EQ(client.setListeningMode(WexFoundation::ListeningMode::adaptive, std::nullopt).id, "current");

        // Failed calls are logged as well, so the two below bring the log to ten entries.
        helper.fake->setAnswer(Answer::error);
        EXPECT_EQ(errorOf([&] { client.nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::play()); }),
                  FakeHelper::kFailureReason);
        EXPECT_EQ(errorOf([&] { (void)client.nowPlayingFetchWidgetEntry(configuration); }), FakeHelper::kFailureReason);
        // Read without waiting, because each of these calls has come back with its answer or error
        // by now.
        EXPECT_EQ(helper.fake->calls().values(),
                  (std::vector<std::string>{"nowPlayingFetchCurrentInfo", "nowPlayingFetchCurrentInfo", "nowPlayingFetchWidgetEntry",
                                            "nowPlayingFetchWidgetLauncherState", "nowPlayingSendCommand",
                                            "nowPlayingPlayContentItem", "nowPlayingLaunchApp",
                                            "setListeningModeOnCurrentHeadset", "nowPlayingSendCommand",
                                            "nowPlayingFetchWidgetEntry"}));
    }
}

// The answer comes when the helper's refresh has ended, late or with its failure.
TEST(DeviceActionsClient, RestoringAMobileDeviceWaitsForTheHelpersAnswer) {
    for (const auto path : {Path::override, Path::bus}) {
        SCOPED_TRACE(name(path));
        Helper helper(path);
        auto& client = *helper.client;
        helper.fake->setAnswer(Answer::late);
        // Runs on a thread of its own because the call blocks until the helper answers, and this
        // thread has to release that answer.
        auto restored = std::async(std::launch::async, [&] { client.restoreMobileDevice("00008110-001A2B3C4D5E6F70", WexBase::Data{1, 2, 3, 4, 5, 6}); });
        // Waits until the request has arrived, so that the pause below measures the wait for the
        // answer and not the time taken to send.
        EXPECT_EQ(helper.fake->calls().waitFor(1), (std::vector<std::string>{"restoreMobileDevice"}));
        // Still blocked after 50 ms although the helper has the request: sending it is not enough
        // to end the call.
        EXPECT_EQ(restored.wait_for(50ms), std::future_status::timeout);
        helper.fake->releaseLateAnswers();
        // get() rethrows what the call threw, so this also proves that the late answer was a
        // success.
        EXPECT_NO_THROW(restored.get());
        helper.fake->setAnswer(Answer::error);
        // The address is optional: the request reaches the helper without one and brings its
        // failure back.
        EXPECT_EQ(errorOf([&] { client.restoreMobileDevice("00008110-001A2B3C4D5E6F70", std::nullopt); }), FakeHelper::kFailureReason);
    }
}

TEST(DeviceActionsClient, AHelperWithoutTheNowPlayingMembersAnswersThatItDoesNotOfferThem) {
    // A service that implements only the members every helper had before.
    struct OlderHelper : FakeHelper {
        // Naming the base class in the call skips both virtual dispatch and the fake's version, so
        // the service's default runs. That default has to answer through the reply, or the client
        // would wait for its deadline.
        void nowPlayingSendCommand(const WexNowPlaying::NowPlayingCommand& command, Reply<WexBase::Outcome<void>> reply) override {
            DeviceActionsService::nowPlayingSendCommand(command, std::move(reply));
        }
    };
    platform::dispatch::DispatchQueue main("main");
    auto older = std::make_shared<OlderHelper>();
    auto client = std::make_shared<DeviceActionsClient>(older, main, DeviceActionsClient::Options{});
    // The client calls this object in process, so the answer is the default implementation's own
    // and no missing bus member is involved.
    EXPECT_EQ(errorOf([&] { client->nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::play()); }),
              DeviceActionsService::kNotOffered);
    // Called a second time because errorOf() keeps just the text, and here the typed cause is
    // wanted.
    try {
        client->nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::play());
        ADD_FAILURE() << "answered";
    } catch (const DeviceActionsError& error) {
        // Asserted, not expected, since the next line dereferences the cause.
        ASSERT_TRUE(error.cause().has_value());
        EXPECT_TRUE(error.cause()->is(DeviceActionsDomain::name(), DeviceActionsDomain::Code::notOffered));
    }
}
