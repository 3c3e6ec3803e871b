// The classic client and the pairing client against the scripted classic
// service, a real process started by a private session bus. Script: a paired,
// connected headset 10:20:30:40:50:60 (mode 2, smart routing 1, a profile)
// and an unpaired USB keyboard 01:02:03:04:05:06; PIN code "482913".

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexClassic/Client/BluetoothPairingClient.hpp"
#include "WexClassic/Client/ClassicClientErrors.hpp"
#include "WexClassic/Protocols/ClassicPeerAgentClient.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/XPCError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/StreamWait.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>
#include <sdbus-c++/sdbus-c++.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace WexClassic;
using namespace std::chrono_literals;
using WexFoundation::ListeningMode;
using WexFoundation::WCBluetoothAddress;

namespace {

const WCBluetoothAddress kClientHeadset(WexBase::Data{0x10, 0x20, 0x30, 0x40, 0x50, 0x60});
const WCBluetoothAddress kClientKeyboard(WexBase::Data{1, 2, 3, 4, 5, 6});
const WCBluetoothAddress kClientStranger(WexBase::Data{9, 9, 9, 9, 9, 9});
const std::string kHeadsetID = "11111111-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
const std::string kKeyboardID = "22222222-AAAA-BBBB-CCCC-DDDDDDDDDDDD";

// Waits until every block the main queue holds now, and those they queue in
// turn (events go through three main-queue hops), have run.
void drainMainQueue() {
    for (int hop = 0; hop < 4; ++hop) platform::dispatch::mainQueue().sync([] {});
}

// Records every channel, tagged, and whether it ran on the main queue.
class ChannelRecorder : public BluetoothClassicClientDevicesObserver, public BluetoothPairingClientDelegate {
public:
    WexTesting::Inbox<std::string> seen;
    std::atomic<bool> offMainQueue{false};

    void note(std::string text) {
        if (!platform::dispatch::mainQueue().isCurrent()) offMainQueue = true;
        seen.push(std::move(text));
    }
    void classicDeviceFound(const BluetoothClassicDevice& d) override { note("observer found " + d.id.substr(0, 2)); }
    void classicDeviceChanged(const BluetoothClassicDevice& a, const BluetoothClassicDevice& b) override {
        note("observer changed " + a.id.substr(0, 2) + " " + b.id.substr(0, 2));
    }
    void classicDeviceLost(const BluetoothClassicDevice& d) override { note("observer lost " + d.id.substr(0, 2)); }

    void pairingClientFoundPairableDevice(const BluetoothClassicDevice& d) override { note("pairable " + d.id.substr(0, 2)); }
    void pairingClientFoundBLEDeviceNotReadyToPair(const BluetoothClassicDevice& d) override {
        note("notReady " + d.id.substr(0, 2));
    }
    void pairingClientStartedPairing(const BluetoothClassicDevice& d) override { note("started " + d.id.substr(0, 2)); }
    void pairingClientFinishedPairing(const BluetoothClassicDevice& d) override { note("finished " + d.id.substr(0, 2)); }
    void pairingClientFailed(const std::string& text) override { note("failed " + text); }
    void pairingClientRequiresPINCodeEntry(const std::string& pin) override { note("pin " + pin); }

    std::size_t count(const std::string& text) {
        const auto values = seen.waitFor(0, 0ms);
        return static_cast<std::size_t>(std::count(values.begin(), values.end(), text));
    }
};

class ClassicClient : public ::testing::Test {
protected:
    ClassicClient() : bus(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY) {}
    ~ClassicClient() override { EXPECT_TRUE(bus.stop()); }

    std::shared_ptr<BluetoothClassicClient> makeClient(std::string name = WEXLO_CLASSIC_FAKE_SERVICE_NAME) {
        return BluetoothClassicClient::make(platform::xpc::BusServiceAddress::xpcService(std::move(name)),
                                            {.callDeadline = 10s, .groupDefaults = groupDefaults.get()});
    }
    // Activates and waits until prewarm filled the cache.
    std::shared_ptr<BluetoothClassicClient> activatedClient() {
        auto client = makeClient();
        client->activate();
        EXPECT_TRUE(WexTesting::waitUntil([&] { return client->classicDevices().size() == 2; }));
        return client;
    }
    // Another connection to the service, to script it beyond what the client sends.
    ClassicPeerAgentClient scriptingConnection() {
        ClassicPeerAgentClient connection(nullptr, {},
                                          platform::xpc::BusServiceAddress::xpcService(WEXLO_CLASSIC_FAKE_SERVICE_NAME));
        connection.setCallTimeout(10s);
        connection.connect();
        return connection;
    }
    pid_t servicePid() {
        const auto started = bus.startedProcesses();
        return started.empty() ? -1 : started.front();
    }

    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus;
    std::shared_ptr<platform::defaults::Defaults> groupDefaults =
        platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), folder.path() / "Preferences");
};

// Whether every thread of the process has stopped: SIGSTOP takes effect as
// each thread next passes through the kernel, not when kill() returns.
bool allThreadsStopped(pid_t process) {
    std::error_code error;
    bool any = false;
    for (const auto& thread :
         std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/task", error)) {
        std::ifstream stat(thread.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto end = line.rfind(')'); // the name may hold spaces and parentheses
        if (end == std::string::npos || end + 2 >= line.size()) return false;
        const char state = line[end + 2];
        if (state != 'T' && state != 't') return false;
        any = true;
    }
    return any && !error;
}

template <class F>
std::int64_t classicErrorCode(F&& body) {
    try {
        body();
    } catch (const WexFoundation::CodableError& error) {
        return error.code();
    }
    return 0;
}

} // namespace

TEST_F(ClassicClient, ActivationFillsTheCacheThroughPrewarmAndLookupsReadIt) {
    auto client = makeClient();
    EXPECT_EQ(client->classicDevice(kClientHeadset), std::nullopt);
    auto recorder = std::make_shared<ChannelRecorder>();
    const auto observation = client->addDevicesObserver(recorder);
    client->activate();
    ASSERT_EQ(recorder->seen.waitFor(2).size(), 2u);

    EXPECT_EQ(client->classicDevices().size(), 2u);
    EXPECT_EQ(client->classicDevice(kHeadsetID)->address, kClientHeadset);
    EXPECT_EQ(client->classicDevice(kClientKeyboard)->id, kKeyboardID);
    EXPECT_EQ(client->classicDevice("nobody"), std::nullopt);
    ASSERT_TRUE(client->connectedHeadset());
    EXPECT_EQ(client->connectedHeadset()->id, kHeadsetID); // the connected USB keyboard is no headset

    // A second activation sends no second prewarm.
    client->activate();
    client->reloadDevices(); // a round trip after anything the service would push
    drainMainQueue();
    EXPECT_EQ(recorder->count("observer found 11"), 1u);
    EXPECT_FALSE(recorder->offMainQueue);
}

TEST_F(ClassicClient, ThePeriodicRefreshRunsEvery600SecondsOnlyWhenTheDefaultIsOn) {
    platform::dispatch::ManualClock clock;
    auto scope = platform::dispatch::mainQueueInstance().install(
        std::make_shared<platform::dispatch::DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}));

    auto withoutRefresh = activatedClient();
    EXPECT_EQ(clock.pendingTimerCount(), 0u);

    groupDefaults->setValue(true, "BluetoothClassicPeriodicRefreshEnabled");
    auto client = activatedClient();
    EXPECT_EQ(clock.pendingTimerCount(), 1u);
    // A change the service announces to nobody: only a refresh brings it.
    scriptingConnection().ensureDeviceReadyForHostSwapAcquire(kClientHeadset);
    clock.advance(std::chrono::seconds(599));
    drainMainQueue();
    EXPECT_TRUE(client->classicDevice(kClientHeadset)->isPaired);
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(WexTesting::waitUntil([&] { return !client->classicDevice(kClientHeadset)->isPaired; }));
    EXPECT_EQ(clock.pendingTimerCount(), 1u); // armed again
    EXPECT_TRUE(withoutRefresh->classicDevice(kClientHeadset)->isPaired);
}

TEST_F(ClassicClient, CommandsMapTheServiceRepliesToResultsAndErrors) {
    auto client = activatedClient();
    auto script = scriptingConnection();
    const auto headset = *client->classicDevice(kClientHeadset);
    const auto keyboard = *client->classicDevice(kClientKeyboard);

    // Listening-mode codes: 2 is noise cancellation, 5 and 7 read as normal, 0 fails.
    EXPECT_EQ(client->fetchCurrentListeningMode(headset), ListeningMode::noiseCancellation);
    for (const std::uint8_t code : {5, 7, 1}) {
        ASSERT_TRUE(script.changeListeningMode(kClientHeadset, code));
        EXPECT_EQ(client->fetchCurrentListeningMode(headset), ListeningMode::normal) << int(code);
    }
    EXPECT_EQ(classicErrorCode([&] { client->fetchCurrentListeningMode(keyboard); }), replyInvalidErrorCode);
    EXPECT_EQ(classicErrorCode([&] { client->setListeningMode(kClientStranger, ListeningMode::adaptive); }),
              replyInvalidErrorCode);
    client->setListeningMode(headset, ListeningMode::transparency);
    EXPECT_EQ(script.getListeningMode(kClientHeadset), 3);
    const auto next = client->cycleListeningModes(headset);
    EXPECT_EQ(script.getListeningMode(kClientHeadset), static_cast<std::uint8_t>(WexFoundation::aapMode(next)));

    // Smart routing: enabled exactly for code 1.
    EXPECT_TRUE(client->fetchSmartRoutingEnabled(kClientHeadset));
    client->setSmartRoutingEnabled(false, headset);
    EXPECT_EQ(script.getSmartRoutingMode(kClientHeadset), 2);
    EXPECT_FALSE(client->fetchSmartRoutingEnabled(headset));
    EXPECT_FALSE(client->fetchSmartRoutingEnabled(kClientStranger)); // code 0
    EXPECT_EQ(classicErrorCode([&] {
                  client->setSmartRoutingEnabled(true, BluetoothClassicDevice{.address = kClientStranger});
              }),
              replyInvalidErrorCode);

    EXPECT_EQ(client->fetchProfile(kClientHeadset, true).firmwareVersion, "6A300");
    try {
        client->fetchProfile(kClientStranger, false);
        ADD_FAILURE() << "a profile for a stranger";
    } catch (const WexFoundation::CodableError& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), profileNotFoundErrorCode);
        EXPECT_EQ(error.failureReason(), "Couldn't find profile for the specified device");
    }

    EXPECT_TRUE(client->isDevicePaired(kHeadsetID));
    EXPECT_FALSE(client->isDevicePaired(kClientKeyboard));
    EXPECT_FALSE(client->isDevicePaired("not cached"));
    EXPECT_EQ(client->addressForDevice(kKeyboardID), kClientKeyboard);
    EXPECT_EQ(client->addressForDevice("nobody"), std::nullopt);
    EXPECT_TRUE(client->connect(kClientKeyboard, 2.6));
    EXPECT_FALSE(client->connect(kClientStranger));
    EXPECT_TRUE(client->disconnect(kClientKeyboard));
    EXPECT_FALSE(client->disconnect(kClientStranger));

    // Completions: once each, on the main queue.
    WexTesting::Inbox<std::string> answers;
    const auto onMain = [] { return platform::dispatch::mainQueue().isCurrent() ? "" : " (off main)"; };
    client->connectToDevice(kClientKeyboard, 5, [&](bool ok) { answers.push(std::string("connect ") + (ok ? "1" : "0") + onMain()); });
    client->setName("Renamed", kClientKeyboard, [&](bool ok) { answers.push(std::string("rename ") + (ok ? "1" : "0") + onMain()); });
    ASSERT_EQ(answers.waitFor(2).size(), 2u);
    client->fetchName(kClientKeyboard, [&](auto name) { answers.push("name " + name.value_or("none") + onMain()); });
    client->fetchName(kClientStranger, [&](auto name) { answers.push("name " + name.value_or("none") + onMain()); });
    client->unpairDevice(kClientStranger, [&](bool ok) { answers.push(std::string("unpair ") + (ok ? "1" : "0") + onMain()); });
    client->fetchProfile(kClientStranger, false, [&](auto result) {
        answers.push(std::string("profile ") + (result.index() == 1 ? "error" : "found") + onMain());
    });
    auto all = answers.waitFor(6);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"connect 1", "name Renamed", "name none", "profile error", "rename 1", "unpair 0"}));
}

TEST_F(ClassicClient, AnUnreachableServiceGivesFailureValuesAndEveryCompletionOnce) {
    auto client = makeClient("org.wexlo.Wexlo.NoSuchClassicService");
    client->activate();
    const BluetoothClassicDevice headset{.id = kHeadsetID, .address = kClientHeadset,
                                         .headsetState = {.listeningMode = ListeningMode::transparency}};

    EXPECT_THROW(client->isDevicePaired(kClientHeadset), platform::xpc::XPCError);
    EXPECT_THROW(client->fetchCurrentListeningMode(headset), platform::xpc::XPCError);
    EXPECT_EQ(headset.fetchActiveListeningMode(*client), ListeningMode::transparency); // the cached mode
    EXPECT_FALSE(client->connect(kClientHeadset));
    EXPECT_EQ(client->addressForDevice(kHeadsetID), std::nullopt);
    EXPECT_NO_THROW(client->reloadDevices());

    WexTesting::Inbox<std::string> answers;
    client->unpairDevice(kClientHeadset, [&](bool ok) { answers.push(ok ? "unpair 1" : "unpair 0"); });
    client->setName("x", kClientHeadset, [&](bool ok) { answers.push(ok ? "rename 1" : "rename 0"); });
    client->fetchName(kClientHeadset, [&](auto name) { answers.push(name ? "name" : "no name"); });
    client->fetchProfile(kClientHeadset, true, [&](auto result) { answers.push(result.index() == 1 ? "error" : "profile"); });
    client->disconnectDevice(kClientHeadset, [&](bool ok) { answers.push(ok ? "disconnect 1" : "disconnect 0"); });
    client->getClassicServiceEndpoint([&](auto endpoint) { answers.push(endpoint ? "endpoint" : "no endpoint"); });
    auto all = answers.waitFor(6);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"disconnect 0", "error", "no endpoint", "no name", "rename 0", "unpair 0"}));

    // Released right after the call: the completion still comes, once.
    WexTesting::Inbox<bool> released;
    client->connectToDevice(kClientHeadset, 1, [&](bool ok) { released.push(ok); });
    client.reset();
    EXPECT_EQ(released.waitFor(1), std::vector<bool>{false});
    drainMainQueue();
    EXPECT_EQ(released.waitFor(0, 0ms).size(), 1u);
}

TEST_F(ClassicClient, AWedgedServiceEndsEachCallAtItsDeadlineAndCachedPairingAnswersAtOnce) {
    auto client = BluetoothClassicClient::make(platform::xpc::BusServiceAddress::xpcService(WEXLO_CLASSIC_FAKE_SERVICE_NAME),
                                               {.callDeadline = 500ms, .groupDefaults = groupDefaults.get()});
    client->activate();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return client->classicDevices().size() == 2; }));
    const pid_t service = servicePid();
    ASSERT_GT(service, 0);
    ASSERT_EQ(::kill(service, SIGSTOP), 0);
    ASSERT_TRUE(WexTesting::waitUntil([&] { return allThreadsStopped(service); }));

    EXPECT_TRUE(client->isDevicePaired(kClientHeadset)); // cached from this connection: not asked
    try {
        client->fetchSmartRoutingEnabled(kClientHeadset);
        ADD_FAILURE() << "a wedged service answered";
    } catch (const platform::xpc::XPCError& error) {
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::timedOut);
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->connect(kClientHeadset, 0.5)); // its own time-out plus the deadline
    EXPECT_GE(std::chrono::steady_clock::now() - before, 900ms);
    ::kill(service, SIGCONT);
}

TEST_F(ClassicClient, AfterTheServiceRestartsEveryDeviceIsAnnouncedAgain) {
    auto client = activatedClient();
    drainMainQueue(); // the first announcements are delivered
    auto recorder = std::make_shared<ChannelRecorder>();
    const auto observation = client->addDevicesObserver(recorder);
    const pid_t service = servicePid();
    ASSERT_GT(service, 0);
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    bus.waitForExit(service, 10s);

    // The next call starts the service again; the reconnection sends prewarm.
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        client->reloadDevices();
        return servicePid() > 0;
    }));
    EXPECT_EQ(recorder->seen.waitFor(2), (std::vector<std::string>{"observer found 11", "observer found 22"}));
}

TEST_F(ClassicClient, APairedStateCachedBeforeARestartIsAskedAgain) {
    auto client = activatedClient();
    EXPECT_TRUE(client->isDevicePaired(kClientHeadset));
    const pid_t service = servicePid();
    ASSERT_GT(service, 0);
    // The service that comes back no longer has the headset paired.
    auto bus = sdbus::createSessionBusConnection();
    sdbus::createProxy(*bus, "org.freedesktop.DBus", "/org/freedesktop/DBus")
        ->callMethod("UpdateActivationEnvironment")
        .onInterface("org.freedesktop.DBus")
        .withArguments(std::map<std::string, std::string>{{"WEXLO_CLASSIC_FAKE_HEADSET_UNPAIRED", "1"}});
    ASSERT_EQ(::kill(service, SIGKILL), 0);
    this->bus.waitForExit(service, 10s);

    EXPECT_TRUE(WexTesting::waitUntil([&] { return !client->isDevicePaired(kClientHeadset); }));
    EXPECT_TRUE(WexTesting::waitUntil([&] { return !client->classicDevice(kClientHeadset)->isPaired; })); // announced again
}

// A devices observer is held until its token ends; a token that outlives
// the client ends nothing.
TEST_F(ClassicClient, DevicesObserverTokensReleaseTheObserverAndMayOutliveTheClient) {
    auto client = makeClient();
    auto recorder = std::make_shared<ChannelRecorder>();
    auto kept = client->addDevicesObserver(recorder);
    auto dropped = client->addDevicesObserver(recorder);
    auto events = client->addEventObserver(BluetoothClassicClient::Event::devicePaired, [](const auto&) {});
    EXPECT_EQ(recorder.use_count(), 3);
    dropped.cancel();
    EXPECT_EQ(recorder.use_count(), 2);
    client.reset();
    kept.cancel();
    events.cancel();
    EXPECT_EQ(recorder.use_count(), 1);
}

TEST_F(ClassicClient, EachMessageReachesItsChannelsInOrder) {
    auto client = makeClient();
    auto recorder = std::make_shared<ChannelRecorder>();
    client->setDeviceFound([&](const auto& d) { recorder->note("callback found " + d.id.substr(0, 2)); });
    client->setDeviceChanged([&](const auto&, const auto& b) { recorder->note("callback changed " + b.id.substr(0, 2)); });
    client->setDeviceLost([&](const auto& d) { recorder->note("callback lost " + d.id.substr(0, 2)); });
    std::vector<WexBase::Cancellable> observations;
    client->addDevicesObserver(recorder).store(observations);
    client->addDevicesObserver(recorder).store(observations); // twice: called twice
    std::vector<WexBase::Cancellable> tokens;
    for (const auto event : WexFoundation::allCases<BluetoothClassicClient::Event>()) {
        client->addEventObserver(event, [&, name = std::string(WexFoundation::caseName(event))](const auto& d) {
            recorder->note("event " + name + " " + d.id.substr(0, 2));
        }).store(tokens);
    }
    auto first = client->events();
    auto second = client->events();

    client->activate();
    // Found, for each device: callback, observers, then (connected, or over
    // USB) the discovered event. The event of one device may come before or
    // after the next device's callbacks.
    const auto found = recorder->seen.waitFor(8);
    for (const std::string id : {"11", "22"}) {
        std::vector<std::string> ofDevice;
        for (const auto& line : found) {
            if (line.ends_with(" " + id)) ofDevice.push_back(line);
        }
        EXPECT_EQ(ofDevice, (std::vector<std::string>{"callback found " + id, "observer found " + id, "observer found " + id,
                                                      "event connectedDeviceDiscovered " + id}));
    }
    EXPECT_EQ(found.size(), 8u);
    observations.clear(); // both entries

    // One message at a time, each delivered before the next is sent.
    WexTesting::Inbox<bool> done;
    EXPECT_TRUE(client->connect(kClientKeyboard));
    drainMainQueue();
    EXPECT_TRUE(client->disconnect(kClientKeyboard)); // still on USB: the disconnect message is ignored
    drainMainQueue();
    client->setName("Renamed", kClientKeyboard, [&](bool) { done.push(true); });
    done.waitFor(1);
    drainMainQueue();
    client->unpairDevice(kClientHeadset, [&](bool) { done.push(true); });
    done.waitFor(2);
    drainMainQueue();
    const auto seen = recorder->seen.waitFor(13);
    ASSERT_EQ(seen.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 8, seen.begin() + 11),
              (std::vector<std::string>{"event deviceConnected 22", "callback changed 22", "event deviceNameChanged 22"}));
    // Unpaired, then lost, from one operation: the lost callback's block may
    // run before the unpaired notification's.
    auto unpairing = std::vector<std::string>(seen.begin() + 11, seen.end());
    std::sort(unpairing.begin(), unpairing.end());
    EXPECT_EQ(unpairing, (std::vector<std::string>{"callback lost 11", "event deviceUnpaired 11"}));
    EXPECT_TRUE(client->classicDevice(kHeadsetID)); // lost, still cached
    EXPECT_FALSE(client->classicDevice(kHeadsetID)->isPaired);

    // Streams: each gets every event; a device may be connected before found
    // is delivered, so compare the kinds per device.
    for (auto* stream : {&first, &second}) {
        std::vector<std::string> kinds;
        for (int i = 0; i < 5; ++i) {
            const auto event = WexTesting::nextWithin(*stream);
            ASSERT_TRUE(event);
            kinds.push_back(std::to_string(static_cast<int>(event->kind())) + " " + event->device().id.substr(0, 2));
            if (event->kind() == BluetoothClassicClient::StreamEvent::Kind::deviceChanged) {
                EXPECT_EQ(event->device().name, "Renamed");
                EXPECT_NE(event->previousDevice()->name, "Renamed");
            }
        }
        std::sort(kinds.begin(), kinds.end());
        EXPECT_EQ(kinds, (std::vector<std::string>{"0 11", "0 22", "1 22", "2 11", "3 22"}));
    }
    EXPECT_FALSE(recorder->offMainQueue);
}

TEST_F(ClassicClient, StreamsEndWithTheClientAndEndingOneLeavesTheOther) {
    auto client = makeClient();
    auto kept = client->events();
    {
        auto ended = client->events(); // its consumer goes first
    }
    client->activate();
    ASSERT_TRUE(WexTesting::nextWithin(kept)); // still fed
    client.reset();
    std::size_t rest = 0;
    bool timedOut = false;
    while (WexTesting::nextWithin(kept, &timedOut)) ++rest; // what was fed, then the end
    EXPECT_FALSE(timedOut) << "the stream did not end with its client";
    EXPECT_LE(rest, 1u);
}

TEST(ClassicClientEvent, RawValuesAreTheNotificationNames) {
    EXPECT_EQ(WexFoundation::fromRawValue<BluetoothClassicClient::Event>("BluetoothClassicClientDevicePaired"),
              BluetoothClassicClient::Event::devicePaired);
    EXPECT_EQ(WexFoundation::fromRawValue<BluetoothClassicClient::Event>("BluetoothClassicClientDevicepaired"), std::nullopt);
    const auto a = BluetoothClassicDevice{.id = "a"};
    const auto b = BluetoothClassicDevice{.id = "b"};
    EXPECT_EQ(BluetoothClassicClient::StreamEvent::deviceChanged(a, b).device().id, "b");
}

TEST_F(ClassicClient, PairingReportsReachTheDelegateOnTheMainQueue) {
    auto client = activatedClient();
    auto delegate = std::make_shared<ChannelRecorder>();
    auto pairing = BluetoothPairingClient::make(false, client);

    pairing->pair(kClientHeadset, delegate);
    pairing->pair(kClientStranger, delegate); // the same session
    // Found on activation, then the pairing's progress; PIN code as the service sent it.
    EXPECT_EQ(delegate->seen.waitFor(8),
              (std::vector<std::string>{"notReady 11", "pairable 11", "notReady 22", "pairable 22", "started 11",
                                        "pin 482913", "finished 11", "failed An unknown error occurred."}));
    pairing->invalidateAndWait();
    EXPECT_FALSE(delegate->offMainQueue);

    // After the teardown a new session is made and activated afresh.
    pairing->pair(kClientKeyboard, delegate);
    EXPECT_EQ(delegate->seen.waitFor(15).size(), 15u);
    pairing.reset(); // invalidates its session
}

TEST_F(ClassicClient, AFailedActivationFailsEveryPairingUntilInvalidated) {
    auto unreachable = makeClient("org.wexlo.Wexlo.NoSuchClassicService");
    auto delegate = std::make_shared<ChannelRecorder>();

    // Started by pair(): thrown, and the next call tries again.
    auto byPair = BluetoothPairingClient::make(false, unreachable);
    EXPECT_THROW(byPair->pair(kClientHeadset, delegate), platform::xpc::XPCError);
    EXPECT_THROW(byPair->pair(kClientHeadset, delegate), platform::xpc::XPCError);

    // Started by activate(): reported once, then every pair() fails with it.
    auto byActivate = BluetoothPairingClient::make(false, unreachable);
    byActivate->activate(delegate, true);
    const auto seen = delegate->seen.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen.front().rfind("failed ", 0), 0u);
    EXPECT_THROW(byActivate->pair(kClientHeadset, delegate), platform::xpc::XPCError);
    byActivate->invalidate();

    // The classic client released: NSXPCConnectionInterrupted.
    auto orphan = BluetoothPairingClient::make(false, makeClient());
    EXPECT_EQ(classicErrorCode([&] { orphan->pair(kClientHeadset, delegate); }), 4097);
    drainMainQueue();
    EXPECT_EQ(delegate->seen.waitFor(0, 0ms).size(), 1u);
}
