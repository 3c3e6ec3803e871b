// The helper's own members served as the helper serves them, through the
// feeds service's extra members on a private session bus, and reached by the
// real DeviceActionsClient: the device actions over scripted classic
// commands, the relayed service endpoints, and the link member.

#include "WexUI/Coordinator/WexServicesCoordinator.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCServer.hpp"

#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>

namespace WexUI {
namespace {

using namespace std::chrono_literals;
using Address = HelperDeviceActions::Address;
using platform::xpc::XPCError;
using platform::xpc::XPCObject;

// The one address the fakes accept: resolve gives it for the id "A1", and disconnect answers true
// for it and false for others. Its text form in the recorded calls is 01:02:03:04:05:06.
const Address kAddress(WexBase::Data{1, 2, 3, 4, 5, 6});
// Carries no address, so a request made from it resolves through the id. Tests that need an
// address set one on a copy.
const WexFoundation::Device kHeadset{.id = "A1", .brand = "Dovez", .marketingName = "ZorPods"};

const std::string kUDID = "00008110-001A2B3C4D5E6F70";
// Has the same shape as kUDID, so it passes the helper's check of the id and fails later, inside
// the refresh callback.
const std::string kLockedUDID = "00008110-FFFFFFFFFFFFFFFF";

// What the classic client would answer, as each test sets it.
struct Classic {
    // The test thread changes the settings below while the callbacks from options() may be reading
    // them for a call that came over the bus, so both sides take this lock.
    WexBase::UnfairLock lock;
    // Held: the connect answers wait for release().
    bool hold WEX_GUARDED_BY(lock) = false;
    // The answer to a connect, immediate or held. A held connect gets the value found when
    // release() runs, not the value from when it was asked.
    bool connects WEX_GUARDED_BY(lock) = true;
    std::vector<std::function<void(bool)>> held WEX_GUARDED_BY(lock);
    std::optional<WexBase::DomainError> modeFailure WEX_GUARDED_BY(lock);
    WexTesting::Inbox<std::string> calls;

    // Answers the connects held so far; with none held it does nothing. hold stays as it was, so
    // the next connect is held again.
    void release() {
        std::vector<std::function<void(bool)>> answers;
        bool connected;
        {
            WexBase::UnfairLockGuard guard(lock);
            // Swapping empties held, so a second release() cannot answer the same connect twice.
            // The answers run after the guarded block ends, which lets one of them start another
            // connect without meeting its own lock.
            answers.swap(held);
            connected = connects;
        }
        for (const auto& answer : answers) answer(connected);
    }

    // The callbacks keep pointers to this object and to the relay, so both must outlive the
    // actions built from these options. Callbacks left unset here, such as the widget entry, stand
    // for things the helper does not offer.
    HelperDeviceActions::Options options(ServiceEndpointRelay& relay) {
        return {
            .connect = [this](const Address& address, std::function<void(bool)> done) {
                // Recorded before hold is looked at, so a test can wait for a held attempt to have
                // arrived although it has no answer yet.
                calls.push("connect " + address.stringRepresentation());
                WexBase::UnfairLockGuard guard(lock);
                // The return matters: done has been moved into held and must not be called below.
                if (hold) return held.push_back(std::move(done));
                done(connects);
            },
            .disconnect = [this](const Address& address, std::function<void(bool)> done) {
                calls.push("disconnect " + address.stringRepresentation());
                done(address == kAddress);
            },
            .setListeningMode = [this](const Address& address, WexFoundation::ListeningMode mode, auto done) {
                calls.push("mode " + address.stringRepresentation() + " " + std::to_string(WexFoundation::rawValue(mode)));
                WexBase::UnfairLockGuard guard(lock);
                // The answer runs while the lock is held, here as in connect, so it must not take
                // this lock again on the same thread.
                if (modeFailure) return done(*modeFailure);
                done({});
            },
            .resolve = [](const HelperDeviceActions::Target& target) -> WexBase::Outcome<Address> {
                // An address in the target wins over an id. Without one, "A1" is the single id
                // known; id "B2" gives the text: unknown headset ID: "B2". A nearest target has
                // neither and fails the same way.
                if (const auto address = target.bluetoothAddress()) return *address;
                const auto* id = std::get_if<HelperDeviceActions::Target::DeviceID>(&target.value());
                if (id && id->identifier == "A1") return kAddress;
                return DeviceActionsDomain::error(DeviceActionsDomain::Code::noDevice, "unknown headset " + target.description());
            },
            .relayedEndpoint = [&relay](RelayedService service, auto reply) { relay.endpoint(service, reply); },
            .refreshRestoredMobileDevice = [this](const std::string& udid) {
                calls.push("refresh " + udid);
                // Thrown rather than passed to a callback, so the test can see that the
                // exception's text becomes the failure the client reports.
                if (udid == kLockedUDID) throw WexBase::Error("The device is locked.");
            },
        };
    }
};

// The members on the helper's name, as the coordinator adds them, and a client of them.
struct ServedHelper {
    // oneStep: headsets connect through Options::connectHeadset, answering oneStepFailure.
    explicit ServedHelper(bool oneStep = false) : oneStep(oneStep) {
        // The service must be on the bus before the client starts looking for it. The members are
        // already built by now, so a call arriving at once finds them ready.
        service.resume();
        client->activate();
    }
    // Stops the calling side first, then the service that takes its calls, then the relay. The bus
    // goes last because client and service talk over it.
    ~ServedHelper() {
        client->invalidate();
        service.invalidate();
        relay.invalidate();
        bus.stop();
    }

    // Turns a call that answers through a callback into one that blocks for the value. The promise
    // is shared because std::function needs a callable it can copy, and because an answer may come
    // after the wait has timed out. A second answer would throw from set_value.
    template <class T>
    T complete(const std::function<void(std::function<void(T)>)>& start) {
        auto answered = std::make_shared<std::promise<T>>();
        auto future = answered->get_future();
        start([answered](T value) { answered->set_value(std::move(value)); });
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return future.get();
    }

    // Declared above actions, whose initializer reads it: members are built in the order they are
    // declared.
    const bool oneStep;
    // Read at each connect, so a test can set it between two calls. No lock covers it; a test
    // writes it once the previous connect has answered.
    std::optional<WexBase::DomainError> oneStepFailure;
    WexTesting::TemporaryFolder folder;
    // Needs the folder's path, so it follows folder. It comes before the service and the client so
    // that the bus exists when they are built, and it is destroyed after them.
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    Classic classic;
    // What plays, as each test sets it before its first fetch.
    std::function<std::optional<WexNowPlaying::NowPlayingInfo>()> nowPlaying = [] {
        return std::optional<WexNowPlaying::NowPlayingInfo>();
    };
    ServiceEndpointRelay relay;
    // The menus the actions present, with their points.
    WexTesting::Inbox<std::pair<std::vector<HeadsetMenuItem>, std::optional<ScreenPoint>>> menus;
    // Built by a lambda that runs at once, starting from the classic callbacks and adding the
    // rest. Some callbacks use members declared further down, such as maintenance and clearLock,
    // so none of them may run until the whole object is built.
    std::shared_ptr<HelperDeviceActions> actions = HelperDeviceActions::make([this] {
        auto options = classic.options(relay);
        options.presentMenu = [this](std::vector<HeadsetMenuItem> items, std::optional<ScreenPoint> at) {
            menus.push({std::move(items), at});
        };
        // Calls the member through this instead of copying it, so a source that a test assigns
        // later is used by the next fetch.
        options.nowPlayingInfo = [this] { return nowPlaying(); };
        options.showBatteryAlerts = [this](const WexFoundation::Device& device) -> WexBase::Outcome<void> {
            // Recorded before the id is judged, so a refused device leaves an entry too.
            maintenance.push("battery alerts " + device.id);
            if (device.id == kHeadset.id) return {};
            return DeviceActionsDomain::error(DeviceActionsDomain::Code::invalidRequest, "No battery alerts for " + device.id);
        };
        options.clearAssetCaches = [this](auto done) {
            maintenance.push("asset caches");
            // clearFailure() has released clearLock by the time done runs, so the answer is free
            // to take it.
            done(clearFailure());
        };
        options.clearWidgetCaches = [this](auto done) {
            maintenance.push("widget caches");
            done(clearFailure());
        };
        // With this callback set, connects go to it and classic.connect is not asked. Without it,
        // they take the classic path.
        if (oneStep) {
            options.connectHeadset = [this](const Address& address, const WexCore::HeadsetConnectionRequest& request,
                                            std::function<void(WexBase::Outcome<void>)> done) {
                const auto mode = request.listeningMode();
                const auto microphone = request.microphoneState();
                // A request for transparency with the microphone disabled is recorded as "mode 2
                // mic 1"; an option the request leaves out shows as "-".
                classic.calls.push("route " + address.stringRepresentation() + " mode " +
                                   (mode ? std::to_string(WexFoundation::rawValue(*mode)) : "-") + " mic " +
                                   (microphone ? std::to_string(static_cast<int>(*microphone)) : "-"));
                if (oneStepFailure) return done(*oneStepFailure);
                done({});
            };
        }
        return options;
    }());
    // The maintenance members called, and why clearing fails (none: it succeeds).
    WexTesting::Inbox<std::string> maintenance;
    WexBase::UnfairLock clearLock;
    std::optional<WexBase::DomainError> clearFailureReason WEX_GUARDED_BY(clearLock);
    WexBase::Outcome<void> clearFailure() {
        WexBase::UnfairLockGuard guard(clearLock);
        if (clearFailureReason) return *clearFailureReason;
        return {};
    }
    WexTesting::Inbox<std::string> performed;
    // Links are recorded, not carried out, so a test sees which ones passed the handler's checks.
    std::shared_ptr<WidgetDeepLinkHandler> deepLinks = std::make_shared<WidgetDeepLinkHandler>(
        WidgetDeepLinkHandler::Options{.perform = [this](const WUIWidgetDeepLink& link) { performed.push(link.description()); }});
    // Declared after actions and deepLinks because the callback reads both, whenever the service
    // chooses to call it.
    WexCore::DeviceFeedsService service{{.extraMembers = [this](platform::xpc::XPCExportedObject& object) {
        addCoordinatorMembers(object, actions, deepLinks);
    }}};
    platform::dispatch::DispatchQueue main{"main"};
    std::shared_ptr<DeviceActionsClient> client = std::make_shared<DeviceActionsClient>(nullptr, main, DeviceActionsClient::Options{});
};

// Gives the text of the failure, or "no error". It also expects the code helperFailure, so it
// suits errors the helper answered with. An exception of another type passes through and fails the
// test.
std::string failureOf(const std::function<void()> body) {
    try {
        body();
    } catch (const DeviceActionsError& error) {
        EXPECT_EQ(error.code(), DeviceActionsError::Code::helperFailure);
        return error.errorDescription();
    }
    return "no error";
}

// The helper's error as the client received it; none when the call succeeded.
std::optional<WexBase::DomainError> causeOf(const std::function<void()> body) {
    try {
        body();
    } catch (const DeviceActionsError& error) {
        return error.cause();
    }
    return std::nullopt;
}

// Follows one helper through success, two failed look-ups and a refused connect, then compares the
// full list of classic calls to show which requests got that far.
TEST(HelperDeviceActions, ConnectionsAnswerThroughTheClassicCommandsWithTheirFailuresUnchanged) {
    ServedHelper helper;
    auto& client = *helper.client;
    const auto connect = [&](const WexCore::HeadsetConnectionRequest& request) {
        return helper.complete<ConnectionResponse>([&](auto done) { client.connect(request, done); }).description();
    };
    using Request = WexCore::HeadsetConnectionRequest;
    using Target = Request::Target;
    EXPECT_EQ(connect(Request(kHeadset)), "success");
    EXPECT_EQ(connect(Request(Target::deviceID("B2"), std::nullopt, std::nullopt)),
              "failure: unknown headset ID: \"B2\"");
    // The request also asks for a listening mode, but the look-up fails first, so neither a
    // connect nor a mode is recorded.
    EXPECT_EQ(connect(Request(Target::nearest(), WexFoundation::ListeningMode::adaptive, std::nullopt)),
              "failure: unknown headset Nearest");
    {
        WexBase::UnfairLockGuard guard(helper.classic.lock);
        helper.classic.connects = false;
    }
    EXPECT_EQ(connect(Request(Target::deviceAddress(kAddress.dataRepresentation()), std::nullopt, std::nullopt)),
              "failure: The headset 01:02:03:04:05:06 did not connect");
    // The failing connects set above have no bearing here: the fake disconnect judges the address
    // alone.
    EXPECT_TRUE(helper.complete<bool>([&](auto done) { client.disconnect(kAddress, done); }));
    EXPECT_FALSE(helper.complete<bool>([&](auto done) { client.disconnect(Address(WexBase::Data{9, 9, 9, 9, 9, 9}), done); }));
    // Five connects and disconnects with a known target would not fit: the two requests that did
    // not resolve are missing, which shows they stopped before the classic client.
    EXPECT_EQ(helper.classic.calls.waitFor(4),
              (std::vector<std::string>{"connect 01:02:03:04:05:06", "connect 01:02:03:04:05:06",
                                        "disconnect 01:02:03:04:05:06", "disconnect 09:09:09:09:09:09"}));
}

TEST(HelperDeviceActions, HeadsetsConnectInOneStepWithTheRequestsOptionsAndFailures) {
    ServedHelper helper(true);
    const auto connect = [&](const WexCore::HeadsetConnectionRequest& request) {
        return helper.complete<ConnectionResponse>([&](auto done) { helper.client->connect(request, done); }).description();
    };
    using Request = WexCore::HeadsetConnectionRequest;
    using Target = Request::Target;
    EXPECT_EQ(connect(Request(Target::deviceID("A1"), WexFoundation::ListeningMode::transparency,
                              Request::MicrophoneState::disabled)),
              "success");
    // A headset that does not resolve asks for nothing.
    EXPECT_EQ(connect(Request(Target::deviceID("B2"), std::nullopt, std::nullopt)), "failure: unknown headset ID: \"B2\"");
    // The domain error set here is handed to done as it is; the client's response puts "failure: "
    // in front of its text.
    helper.oneStepFailure = DeviceActionsDomain::error(DeviceActionsDomain::Code::failed,
                                                       "Timed out waiting for output device with address 01:02:03:04:05:06");
    EXPECT_EQ(connect(Request(kHeadset)), "failure: Timed out waiting for output device with address 01:02:03:04:05:06");
    // The classic client's connect is never asked.
    EXPECT_EQ(helper.classic.calls.waitFor(2),
              (std::vector<std::string>{"route 01:02:03:04:05:06 mode " +
                                            std::to_string(WexFoundation::rawValue(WexFoundation::ListeningMode::transparency)) +
                                            " mic 1",
                                        "route 01:02:03:04:05:06 mode - mic -"}));
}

TEST(HelperDeviceActions, CancellingAnswersThePendingConnectWhileTheAttemptRuns) {
    ServedHelper helper;
    auto& client = *helper.client;
    {
        WexBase::UnfairLockGuard guard(helper.classic.lock);
        // Set before the first connect, so each attempt stays open until release() and the cancel
        // has something pending to end.
        helper.classic.hold = true;
    }
    // Counts over both rounds because calls is not emptied between them: the first round waits for
    // one entry, the second for two.
    std::size_t attempts = 0;
    for (const bool byAddress : {true, false}) {
        SCOPED_TRACE(byAddress ? "cancelConnection" : "cancelPendingConnection");
        // New for each round, so the first round's "cancelled" cannot satisfy the second round's
        // wait.
        WexTesting::Inbox<std::string> responses;
        client.connect(WexCore::HeadsetConnectionRequest(kHeadset),
                       [&](ConnectionResponse response) { responses.push(response.description()); });
        // Without this wait the cancel could overtake the connect and find nothing to cancel.
        ASSERT_EQ(helper.classic.calls.waitFor(++attempts).size(), attempts);
        if (byAddress) {
            // The completion carries no value, so true is just a signal that it ran. The other
            // branch has no completion at all; there, the wait on responses below does the
            // waiting.
            helper.complete<bool>([&](auto done) { client.cancelConnection(kAddress, [done] { done(true); }); });
        } else {
            client.cancelPendingConnection();
        }
        // Cancelled while the classic attempt still runs; its own end is dropped.
        EXPECT_EQ(responses.waitFor(1), std::vector<std::string>{"cancelled"});
        // Ends the held attempt so that it does not remain in held for the next round, whose
        // connect is held in turn.
        helper.classic.release();
    }
}

TEST(HelperDeviceActions, ListeningModesAndWidgetActionsPassAnswersAndFailuresUnchanged) {
    ServedHelper helper;
    auto& client = *helper.client;
    const auto result = [&] {
        // The client call blocks, so it runs on a thread of its own. get() waits for it and
        // rethrows what it threw, which lets failureOf and causeOf catch the error in the test
        // thread.
        return std::async(std::launch::async, [&] {
            return client.setListeningMode(WexFoundation::ListeningMode::adaptive, kHeadset);
        }).get();
    };
    EXPECT_EQ(result().currentListeningMode, WexFoundation::ListeningMode::adaptive);
    {
        WexBase::UnfairLockGuard guard(helper.classic.lock);
        // Uses a domain that is not the device actions' own, so the comparison below would show if
        // the helper or the client wrapped or renamed the cause. It stays set for the widget
        // actions further down.
        helper.classic.modeFailure = WexBase::DomainError("test.Classic", 4, "The headset refused the mode");
    }
    EXPECT_EQ(failureOf([&] { (void)result(); }), "The headset refused the mode");
    // The classic side's own cause crosses the bus as it was made, and so
    // does the look-up's of a device it does not know.
    EXPECT_EQ(causeOf([&] { (void)result(); }), WexBase::DomainError("test.Classic", 4, "The headset refused the mode"));
    auto unknown = kHeadset;
    unknown.id = "B2";
    // This device fails in the look-up, before the mode command, so it adds no entry to calls.
    EXPECT_EQ(causeOf([&] {
                  std::async(std::launch::async, [&] { (void)client.setListeningMode(WexFoundation::ListeningMode::adaptive, unknown); })
                      .get();
              }),
              DeviceActionsDomain::error(DeviceActionsDomain::Code::noDevice, "unknown headset ID: \"B2\""));

    const auto widgetAction = [&](const WUIWidgetDeepLink& link) {
        return failureOf([&] { std::async(std::launch::async, [&] { client.performWidgetAction(link); }).get(); });
    };
    EXPECT_EQ(widgetAction(WUIWidgetDeepLink::connect("A1")), "no error");
    EXPECT_EQ(widgetAction(WUIWidgetDeepLink::connect("B2")), "unknown headset ID: \"B2\"");
    EXPECT_EQ(widgetAction(WUIWidgetDeepLink::setListeningMode("A1", WexFoundation::ListeningMode::normal)),
              "The headset refused the mode");
    // The options hold nothing for showing status windows, so this link is understood and then
    // declined with its own text.
    EXPECT_EQ(widgetAction(WUIWidgetDeepLink::showStatusWindow("A1")), "This helper does not show status windows");
    EXPECT_EQ(failureOf([&] { std::async(std::launch::async, [&] { (void)client.fetchZorPodsWidgetEntry(); }).get(); }),
              DeviceActionsService::kNotOffered);
    // Three modes come from the result() calls, one success and two refusals. The connect and the
    // last mode come from the widget links; both "B2" requests, the status window and the widget
    // entry leave no trace.
    EXPECT_EQ(helper.classic.calls.waitFor(5),
              (std::vector<std::string>{"mode 01:02:03:04:05:06 3", "mode 01:02:03:04:05:06 3", "mode 01:02:03:04:05:06 3",
                                        "connect 01:02:03:04:05:06", "mode 01:02:03:04:05:06 0"}));
}

// The headset widget's listening-mode button (no device named) reaches the
// helper's listening-mode action for the headset the widget shows; no
// headset shown, or no widget entry offered, is said.
TEST(HelperDeviceActions, TheWidgetsListeningModeButtonSetsTheModeOfTheShownHeadset) {
    ServiceEndpointRelay relay;
    Classic classic;
    std::optional<ZorPodsWidgetEntryV2> shown;
    auto options = classic.options(relay);
    // Reads shown by reference at each call, so the same actions object first sees no headset and
    // later the one set below.
    options.zorPodsWidgetEntry = [&] { return shown; };
    const auto actions = HelperDeviceActions::make(options);
    // Blocks for the answer as ServedHelper::complete does, but in process, with no bus between,
    // so the outcome can be inspected directly.
    const auto set = [&](const std::shared_ptr<HelperDeviceActions>& on) {
        auto answered = std::make_shared<std::promise<WexBase::Outcome<WexFoundation::Device>>>();
        auto future = answered->get_future();
        on->setListeningModeOnCurrentHeadset(WexFoundation::ListeningMode::transparency,
                                             [answered](auto outcome) { answered->set_value(std::move(outcome)); });
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return future.get();
    };

    auto none = set(actions);
    ASSERT_NE(none.error(), nullptr);
    EXPECT_EQ(none.error()->errorDescription(), "No headset is shown to change the listening mode of");

    auto headset = kHeadset;
    headset.address = kAddress.dataRepresentation();
    shown = ZorPodsWidgetEntryV2{.viewModel = DeviceViewModel(headset)};
    const auto changed = set(actions);
    // value() is null when the outcome is a failure. The streamed text is evaluated only if the
    // assertion fails, so error() is not dereferenced on success.
    ASSERT_NE(changed.value(), nullptr) << changed.error()->errorDescription();
    EXPECT_EQ(changed.value()->id, "A1");
    EXPECT_EQ(changed.value()->currentListeningMode, WexFoundation::ListeningMode::transparency);
    // One entry proves that the earlier call, made with no headset shown, sent no command.
    EXPECT_EQ(classic.calls.waitFor(1), std::vector<std::string>{"mode 01:02:03:04:05:06 2"});

    // These options have no widget entry callback at all, which gives a different answer from a
    // callback that returns nothing.
    const auto without = set(HelperDeviceActions::make(classic.options(relay)));
    ASSERT_NE(without.error(), nullptr);
    EXPECT_EQ(without.error()->errorDescription(), DeviceActionsService::kNotOffered);
    relay.invalidate();
}

// The battery-alert window and the two cache clearings reach their members
// over the bus; the helper's answer (done or its reason) is what the caller reports.
TEST(HelperDeviceActions, BatteryAlertsAndCacheClearingReachTheirMembersAndReportTheirAnswers) {
    ServedHelper helper;
    auto& client = *helper.client;
    const auto cleared = [&](bool assets) {
        // The client reports a plain yes or no here, so the reason for a failure has to be checked
        // in process, further down.
        return helper.complete<bool>([&](auto done) {
            assets ? client.clearAssetCachesReporting(done) : client.clearWidgetCachesReporting(done);
        });
    };
    EXPECT_TRUE(cleared(true));
    EXPECT_TRUE(cleared(false));
    {
        WexBase::UnfairLockGuard guard(helper.clearLock);
        helper.clearFailureReason =
            DeviceActionsDomain::error(DeviceActionsDomain::Code::failed, "The asset cache folder is read-only");
    }
    EXPECT_FALSE(cleared(true));
    EXPECT_FALSE(cleared(false));
    helper.complete<bool>([&](auto done) { client.configureBatteryAlerts(kHeadset, [done] { done(true); }); });
    EXPECT_EQ(helper.maintenance.waitFor(5),
              (std::vector<std::string>{"asset caches", "widget caches", "asset caches", "widget caches", "battery alerts A1"}));

    // In process, the reasons come back unchanged.
    const auto reasonOf = [](auto call) {
        // The callback refers to this local promise, which works because get() keeps the function
        // waiting until the answer is in.
        std::promise<WexBase::Outcome<void>> answered;
        call([&](WexBase::Outcome<void> outcome) { answered.set_value(std::move(outcome)); });
        const auto outcome = answered.get_future().get();
        return outcome.error() ? outcome.error()->errorDescription() : "no error";
    };
    auto other = kHeadset;
    other.id = "B2";
    EXPECT_EQ(reasonOf([&](auto done) { helper.actions->configureBatteryAlerts(other, done); }), "No battery alerts for B2");
    // The reason set under clearLock above is still in force.
    EXPECT_EQ(reasonOf([&](auto done) { helper.actions->clearAssetCaches(done); }), "The asset cache folder is read-only");
    // Actions made with empty options answer with a text of their own for this member instead of
    // failing to answer.
    EXPECT_EQ(reasonOf([&](auto done) { HelperDeviceActions::make({})->clearWidgetCaches(done); }),
              "This helper has no widget caches");
}

// Only a UDID reaches the controller; its refresh's failure is the answer.
TEST(HelperDeviceActions, TheContextMenuOffersConnectOrDisconnectAndRunsTheChoice) {
    ServedHelper helper;
    auto headset = kHeadset;
    headset.address = kAddress.dataRepresentation();
    helper.client->showHeadsetContextMenu(DeviceListViewModel(headset, std::nullopt, "ZorPods"), ScreenPoint{10, 20});
    auto connected = headset;
    // This flag is what turns the menu's single item from Connect into Disconnect. The address is
    // the same in both menus.
    connected.isConnectedToHost = true;
    helper.client->showHeadsetContextMenu(DeviceListViewModel(connected, std::nullopt, "ZorPods"), std::nullopt);
    auto menus = helper.menus.waitFor(2);
    // Stops the test here if a menu is missing, since the lines below index both.
    ASSERT_EQ(menus.size(), 2u);
    // Two one-way calls: the second may arrive first while the connection is made.
    if (!menus[0].second) std::swap(menus[0], menus[1]);
    ASSERT_EQ(menus[0].first.size(), 1u);
    EXPECT_EQ(menus[0].first[0].title, "Connect");
    EXPECT_EQ(menus[0].second, (ScreenPoint{10, 20}));
    ASSERT_EQ(menus[1].first.size(), 1u);
    EXPECT_EQ(menus[1].first[0].title, "Disconnect");
    EXPECT_EQ(menus[1].second, std::nullopt);
    // Each item carries its own action. Running it here, outside the client, goes through the
    // helper's actions to the classic commands.
    menus[0].first[0].perform();
    menus[1].first[0].perform();
    const auto address = kAddress.stringRepresentation();
    auto calls = helper.classic.calls.waitFor(2);
    // The two commands may be recorded in either order, so they are sorted before the comparison.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<std::string>{"connect " + address, "disconnect " + address}));
}

TEST(HelperDeviceActions, RestoringAMobileDeviceRefreshesOnlyACheckedUDID) {
    ServedHelper helper;
    auto& client = *helper.client;
    struct Case {
        std::string id;
        std::optional<WexBase::Data> address;
        std::string failure;
    };
    // The first two rows pass with and without an address. The locked one passes the check and
    // fails in the refresh. The last three fail the check itself: an option-like word, a space in
    // place of the dash, and an empty id.
    const Case cases[] = {
        {kUDID, std::nullopt, "no error"},
        {kUDID, WexBase::Data{1, 2, 3, 4, 5, 6}, "no error"},
        {kLockedUDID, std::nullopt, "The device is locked."},
        {"--help", std::nullopt, "The device id is not a mobile device's."},
        {"00008110 001A2B3C4D5E6F70", std::nullopt, "The device id is not a mobile device's."},
        {"", std::nullopt, "The device id is not a mobile device's."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] { std::async(std::launch::async, [&] { client.restoreMobileDevice(c.id, c.address); }).get(); }),
                  c.failure)
            << c.id;
    }
    // An address longer than six bytes never reaches the service.
    try {
        // The UDID is a good one, so the address is the only thing that can be refused. failureOf
        // is not used because it also expects the helperFailure code, which need not apply to a
        // call stopped before the service.
        std::async(std::launch::async, [&] { client.restoreMobileDevice(kUDID, WexBase::Data(7, 1)); }).get();
        ADD_FAILURE() << "a seven-byte address was answered";
    } catch (const DeviceActionsError&) {
    }
    // Three refreshes for seven calls: the ids that failed the check and the long address did not
    // get as far as the callback.
    EXPECT_EQ(helper.classic.calls.waitFor(3), (std::vector<std::string>{"refresh " + kUDID, "refresh " + kUDID, "refresh " + kLockedUDID}));
}

TEST(HelperDeviceActions, RelaysTheEndpointOfARunningServiceAndWhyOneIsNot) {
    ServedHelper helper;
    // An empty exported object is enough, since the test compares endpoints and calls no member of
    // this service.
    platform::xpc::XPCServer systemAssist(WexFoundation::XPCServiceID::systemAssist(),
                                          std::make_shared<platform::xpc::XPCExportedObject>(), nullptr, {});
    systemAssist.resume();
    const auto relayed = std::async(std::launch::async, [&] { return helper.client->createSystemAssistClient(); }).get();
    EXPECT_EQ(relayed.endpointValue(), systemAssist.getEndpoint());

    // Nothing serves or starts the statistics service on this bus.
    const auto failure = failureOf([&] { std::async(std::launch::async, [&] { helper.client->createStatsClient(); }).get(); });
    // rfind with position 0 tests for a prefix. The rest of the text tells why the service could
    // not be reached and is left open.
    EXPECT_EQ(failure.rfind("stats service: ", 0), 0u) << failure;
    systemAssist.invalidate();
}

TEST(HelperDeviceActions, OpenURLTakesTheCheckedCallersLinks) {
    ServedHelper helper;
    // A plain client in place of DeviceActionsClient, so the test can send arguments of the wrong
    // type and read the bus error code itself.
    platform::xpc::XPCClient raw(WexFoundation::XPCServiceID::WexloHelper(), {});
    raw.connect();
    const auto service = raw.serviceObject();
    ASSERT_TRUE(service);
    const auto open = [&](XPCObject argument) -> std::optional<XPCError::Code> {
        try {
            service->call(WidgetDeepLinkHandler::kOpenURLMember, {std::move(argument)}, 10s);
        } catch (const XPCError& error) {
            return error.errorCode();
        }
        return std::nullopt;
    };
    EXPECT_EQ(open(XPCObject::string("wexlo://connect?id=A1")), std::nullopt);
    EXPECT_EQ(helper.performed.waitFor(1), std::vector<std::string>{"connect(A1)"});
    // One unknown parameter spoils the whole link; the valid part before it is not performed.
    EXPECT_EQ(open(XPCObject::string("wexlo://connect?id=A1&then=quit")), XPCError::Code::invalidArguments);
    EXPECT_EQ(open(XPCObject::int64(1)), XPCError::Code::invalidArguments);
    // This test program is not the settings application.
    EXPECT_EQ(open(XPCObject::string("wexlo://enableHelper")), XPCError::Code::refused);
    EXPECT_FALSE(helper.deepLinks->hasHandledEnableHelperDeepLink());
    // Still just the first link, so none of the three refused calls was performed.
    EXPECT_EQ(helper.performed.waitFor(1, 200ms), std::vector<std::string>{"connect(A1)"});
}

TEST(HelperDeviceActions, NowPlayingFetchesAnswerTheSourcesItemAsInfoAndAsWidgetEntry) {
    ServedHelper helper;
    const WexBase::Data png{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
    WexNowPlaying::NowPlayingInfo song;
    song.id = "item-1";
    song.title = "Song";
    song.playback.state = 1;
    // The artwork sits in two fields, and both are set so that the rows below can show that
    // leaving it out clears both.
    song.artwork.wrappedValue = png;
    song.artworkData = png;
    auto plain = song;
    plain.artwork = {};
    plain.artworkData.reset();
    const auto fetch = [&](const auto& call) { return std::async(std::launch::async, call).get(); };

    helper.nowPlaying = [&] { return std::optional(song); };
    const auto info = fetch([&] { return helper.client->nowPlayingFetchCurrentInfo(); });
    ASSERT_TRUE(info);
    EXPECT_EQ(info->title, "Song");
    EXPECT_EQ(info->artwork.wrappedValue, png);

    struct Case {
        const WexNowPlaying::NowPlayingInfo* playing;
        bool includesArtwork;
        std::optional<WexBase::Data> artwork;
        NowPlayingWidgetTheme theme;
    };
    // The artwork theme needs both an item with artwork and a request that includes it. If either
    // is missing, the entry has no artwork and the system theme.
    for (const auto& row : {
             Case{&song, true, png, NowPlayingWidgetTheme::artwork},
             Case{&song, false, std::nullopt, NowPlayingWidgetTheme::system},
             Case{&plain, true, std::nullopt, NowPlayingWidgetTheme::system},
         }) {
        SCOPED_TRACE(std::string(row.playing == &song ? "artwork " : "no artwork ") + (row.includesArtwork ? "taken" : "left out"));
        // Copies the pointer out of row, so the source does not depend on the loop variable. The
        // items it points to outlive the loop.
        helper.nowPlaying = [playing = row.playing] { return std::optional(*playing); };
        const auto before = WexBase::Date::now();
        const auto entry = fetch([&] { return helper.client->nowPlayingFetchWidgetEntry({.includesArtwork = row.includesArtwork}); });
        ASSERT_TRUE(entry && entry->info);
        EXPECT_EQ(entry->info->id, "item-1");
        EXPECT_EQ(entry->info->playback.state, 1);
        EXPECT_EQ(entry->info->artwork.wrappedValue, row.artwork);
        EXPECT_EQ(entry->info->artworkData, row.artwork);
        EXPECT_EQ(entry->theme, row.theme);
        // Dated when asked (the wire may round to the second).
        EXPECT_GE(entry->date.secondsSinceReferenceDate, before.secondsSinceReferenceDate - 1);
    }

    // Nothing playing is a normal answer: both fetches come back empty and neither throws.
    helper.nowPlaying = [] { return std::optional<WexNowPlaying::NowPlayingInfo>(); };
    EXPECT_FALSE(fetch([&] { return helper.client->nowPlayingFetchCurrentInfo(); }));
    EXPECT_FALSE(fetch([&] { return helper.client->nowPlayingFetchWidgetEntry({}); }));

    // The source throws a plain runtime_error, not a domain error, and its text still reaches the
    // client as the helper's failure.
    helper.nowPlaying = []() -> std::optional<WexNowPlaying::NowPlayingInfo> { throw std::runtime_error("The relay is gone"); };
    EXPECT_EQ(failureOf([&] { fetch([&] { return helper.client->nowPlayingFetchWidgetEntry({}); }); }), "The relay is gone");
}

TEST(HelperDeviceActions, WithoutANowPlayingSourceTheFetchesAreNotOffered) {
    const auto actions = HelperDeviceActions::make({});
    // The outer optional tells whether an answer came, apart from the inner one, which tells
    // whether something plays. It is checked right after the call with no wait, so the answer has
    // to come before the call returns.
    std::optional<WexBase::Outcome<std::optional<NowPlayingWidgetEntry>>> answer;
    actions->nowPlayingFetchWidgetEntry({}, [&](auto result) { answer = std::move(result); });
    ASSERT_TRUE(answer);
    ASSERT_NE(answer->error(), nullptr);
    EXPECT_TRUE(answer->error()->is(DeviceActionsDomain::name(), DeviceActionsDomain::Code::notOffered));
    EXPECT_EQ(answer->error()->errorDescription(), DeviceActionsService::kNotOffered);
}

} // namespace
} // namespace WexUI
