// The real WexloHelper on a private session bus, offscreen, in a temporary
// WEXLO_HOME: the launch gate's exits, a client reaching the feeds it
// serves, a second copy giving way, SIGTERM and SIGINT ending it with 0.

#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/tests/HelperProcessFixture.hpp"
#include "WexCore/Intents/IntentClasses.hpp"
#include "WexCore/Intents/Intents.hpp"
#include "WexBase/ValueJSON.hpp"
#include "testing/PlainMethodCall.hpp"

#include <sdbus-c++/sdbus-c++.h>
#include "platform/keychain/Keychain.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/bluez/BluezFake.hpp"

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexCore/Preferences/KeyboardShortcut.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "WexUI/Coordinator/HelperDeviceAssets.hpp"
#include "WexUI/DeviceActions/DeviceActionsClient.hpp"
#include "WexUI/DeviceActions/DeviceActionsWire.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/RemoteAssets/AssetServer.hpp"
#include "platform/xpc/Transport.hpp"
#include "testing/Inbox.hpp"
#include "WexUI/DeviceActions/WidgetDeepLinkHandler.hpp"
#include "WexUI/WexUIConstants.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "platform/xpc/XPCNameHolder.hpp"
#include "testing/ChildProcesses.hpp"
#include "testing/DBusMock.hpp"
#include "testing/OutputChild.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace {

using WexloHelperTesting::HelperChild;
using WexloHelperTesting::helperNameHeldBy;
using WexloHelperTesting::homeSettings;
using WexloHelperTesting::liveDevice;
using WexloHelperTesting::storeScriptingOn;

class WexloHelperProcess : public ::testing::Test {
protected:
    void SetUp() override {
        environment_.set("WEXLO_HOME", (folder_.path() / "home").string());
        environment_.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder_.path() / "no-system-bus").string());
        environment_.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder_.path() / "no-usbmuxd.sock").string());
        environment_.set("PULSE_SERVER", "unix:" + (folder_.path() / "no-sound-server").string());
        environment_.set("QT_QPA_PLATFORM", std::nullopt);
        environment_.set("DISPLAY", std::nullopt);
        environment_.set("WAYLAND_DISPLAY", std::nullopt);
        environment_.set("INVOCATION_ID", std::nullopt);
        bus_.emplace(folder_.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
    }
    void TearDown() override { EXPECT_TRUE(bus_->stop()); }

    void storeHelperEnabled(bool enabled) {
        const auto suite = platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(),
                                                              platform::paths::preferencesDirectory());
        suite->setValue(WexBase::Value(enabled), "isHelperAppEnabled");
    }

    WexTesting::TemporaryFolder folder_;
    WexTesting::ScopedEnvironment environment_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
};

TEST_F(WexloHelperProcess, GateEndsRefusedAndDisabledLaunchesWithZero) {
    {
        HelperChild helper(std::nullopt);
        EXPECT_TRUE(helper.awaitText("Unsupported Configuration:")) << helper.output;
        EXPECT_EQ(helper.exitStatus(), 0);
    }
    {
        HelperChild helper("LaunchAgent");
        EXPECT_TRUE(helper.awaitText("Unsupported Configuration:")) << helper.output;
        EXPECT_EQ(helper.exitStatus(), 0);
    }
    storeHelperEnabled(false);
    HelperChild helper("launchAgent");
    EXPECT_TRUE(helper.awaitText("disabled in preferences")) << helper.output;
    EXPECT_EQ(helper.exitStatus(), 0);
    // Nothing starts the helper for a client.
    EXPECT_THROW((void)WexCore::DeviceFeedsClient({}).devices(), std::exception);
}

bool fileHolds(const std::filesystem::path& path, const std::string& text) {
    std::ifstream file(path);
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return content.find(text) != std::string::npos;
}

// The framework's log of `category`, once it holds `line` (the helper writes
// it on a queue of its own).
bool logHolds(const std::string& category, const std::string& line, std::chrono::milliseconds bound) {
    const auto logs = platform::paths::appGroupLogsDirectory(WexFoundation::wexloAppGroupIdentifier());
    return logs && WexTesting::waitUntil(
                       [&] { return fileHolds(*logs / WexUI::WexUIConstants::subsystemName() / (category + ".log"), line); },
                       bound);
}

bool delegateLogs(const std::string& line, std::chrono::milliseconds bound) { return logHolds("HelperAppDelegate", line, bound); }

TEST_F(WexloHelperProcess, ServesItsFeedsAndEndsOnSignalsWithZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Nothing stored: the registered default (enabled) lets it run.
        HelperChild helper("launchAgent");
        EXPECT_TRUE(helper.awaitText("No display: running without tray, windows or alerts")) << helper.output;
        ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
        EXPECT_TRUE(helperNameHeldBy(helper.process.pid, 30s, WexloHelper::ScriptingConnection::busName())) << helper.output;
        // The audio side says once that there is no sound server; the rest runs.
        EXPECT_TRUE(helper.awaitText("no sound server: audio routing waits for one")) << helper.output;
        WexCore::DeviceFeedsClient client({});
        EXPECT_NO_THROW((void)client.devices()) << helper.output;
        // The launch steps ran: the focus filter state was loaded, and remote
        // notifications, which Linux lacks, were refused without a token.
        EXPECT_TRUE(logHolds("FocusFilter", "Loaded focus filter state", 10s)) << helper.output;
        EXPECT_TRUE(delegateLogs("didFailToRegisterForRemoteNotificationsWithError: ", 10s)) << helper.output;

        HelperChild second("launchAgent");
        EXPECT_TRUE(second.awaitText("is held by process " + std::to_string(helper.process.pid))) << second.output;
        EXPECT_EQ(second.exitStatus(), 0);

        ::kill(helper.process.pid, signal);
        EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
        // The termination callback told the HUD suppression client.
        EXPECT_TRUE(logHolds("SystemAssistClient", "willTerminate()", 10s)) << helper.output;
        // With it stopped, a client starts nothing.
        EXPECT_THROW((void)WexCore::DeviceFeedsClient({}).devices(), std::exception);
        EXPECT_FALSE(platform::xpc::busNameHolder(WexloHelper::ScriptingConnection::busName(), 2s));
    }
}

// The onboarding's request to show the device list is taken once at start:
// the helper clears it in the shared settings, through the store's locked
// modify, while the settings application's copy of the key hears it.
TEST_F(WexloHelperProcess, TakesTheOnboardingsDeviceListRequestOnceAtStart) {
    const auto& key = WexFoundation::SettingsKey::helperShouldShowDashboardOnLaunchForOnboarding;
    const auto settings = homeSettings();
    (void)settings->registerKey<bool>(key, {WexFoundation::SettingsScope::appGroup()}, {});
    ASSERT_TRUE(settings->writeValue(true, key, {WexFoundation::SettingsScope::appGroup()}));
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    EXPECT_TRUE(WexTesting::waitUntil([&] { return settings->readValue<bool>(key) == false; }, 20s))
        << "the request stays set\n" << helper.output;
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

// wexlo-script against the running helper: refused while scripting is off,
// then, once the signed setting is on (written here, in the same home), the
// helper answers reads and settings; no device is known on this bus.
TEST_F(WexloHelperProcess, AnswersTheScriptToolOnceScriptingIsOn) {
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid, 30s, WexloHelper::ScriptingConnection::busName())) << helper.output;
    const auto tool = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), WEXLO_SCRIPT_EXECUTABLE);
        return platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 60s});
    };
    auto run = tool({"device", "Kitchen", "id"});
    EXPECT_TRUE(run.status.exited() && run.status.value == 4) << run.error;

    const auto settings = homeSettings();
    ASSERT_TRUE(storeScriptingOn(*settings));
    // The helper follows the stored switch once it hears of the file's change.
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] {
            run = tool({"device", "Kitchen", "id"});
            return !(run.status.exited() && run.status.value == 4);
        },
        20s))
        << "scripting stays refused after the switch was stored: " << run.error;
    EXPECT_TRUE(run.status.exited() && run.status.value == 2) << run.error;
    EXPECT_EQ(run.error, "wexlo-script: Couldn't find a device matching \"Kitchen\".\n");
    run = tool({"set", "Kitchen", "pinned", "true"});
    EXPECT_TRUE(run.status.exited() && run.status.value == 2) << run.error;

    // The application's methods and the battery-alert and count commands.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string output;
        std::string error;
    } calls[] = {
        {{"--json", "snapshots"}, 0, "[]\n", ""},
        {{"count", "batteries"}, 0, "0\n", ""},
        {{"app"}, 0, "audioInputLockEnabled: false\ndesktopWidgetsFloating: false\nspatialAudioMode: off\n", ""},
        {{"set-low-alert", "Kitchen", "--threshold", "20"}, 2, "", "wexlo-script: Couldn't find a device matching \"Kitchen\".\n"},
        {{"set-app", "spatial-audio-mode", "fixed"}, 3, "", "wexlo-script: There is no current Wexlo audio output route.\n"},
    };
    for (const auto& call : calls) {
        run = tool(call.arguments);
        EXPECT_TRUE(run.status.exited() && run.status.value == call.status) << call.arguments[0] << run.error;
        EXPECT_EQ(run.output, call.output) << call.arguments[0];
        EXPECT_EQ(run.error, call.error) << call.arguments[0];
    }

    // The intents the runtime registered, run as a script runs them: no device is live here.
    {
        const auto proxy = sdbus::createProxy(sdbus::createSessionBusConnection(), WexloHelper::ScriptingConnection::busName(),
                                              WexloHelper::ScriptingConnection::objectPath());
        WexCore::GetDevicesListIntent intent;
        const auto answer = WexTesting::callPlainMethod(
            *proxy, WexloHelper::ScriptingConnection::interfaceName(), "RunIntent",
            [&](sdbus::MethodCall& message) { message << WexBase::ValueJSON::write(intent.encode()); });
        ASSERT_EQ(answer.errorName, "") << answer.errorMessage << helper.output;
        ASSERT_EQ(answer.values.size(), 2u);
        EXPECT_EQ(answer.values[0].int64Value(), platform::intents::INIntentResponse::codeSuccess);
        const auto response = std::dynamic_pointer_cast<WexCore::GetDevicesListIntentResponse>(
            platform::intents::INIntentResponse::decode(WexBase::ValueJSON::read(*answer.values[1].stringValue()),
                                                        WexCore::intentClasses()));
        ASSERT_NE(response, nullptr);
        EXPECT_TRUE(response->devices().value_or(std::vector<std::shared_ptr<WexCore::IntentDevice>>{1}).empty());
    }

    // A command that starts a registered action: it answers first, then the
    // action flips the input lock in the shared settings.
    run = tool({"toggle-input-lock"});
    EXPECT_TRUE(run.status.exited() && run.status.value == 0) << run.error;
    (void)settings->registerKey<bool>(WexFoundation::SettingsKey::audioDeviceInputLockEnabled,
                                      {WexFoundation::SettingsScope::appGroup()}, {});
    const auto inputLock = [&] {
        return settings->readValue<bool>(WexFoundation::SettingsKey::audioDeviceInputLockEnabled).value_or(false);
    };
    for (int wait = 0; wait < 1000 && !inputLock(); ++wait) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(inputLock()) << helper.output;

    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

// The device actions client reaches the helper's own members beside the
// feeds: a failure of the helper's collaborators (here: no classic device)
// comes back as the helper gave it, and the
// enable-helper link from a program other than the settings application is
// refused, and so is the media-key endpoint to a process that is not the agent.
TEST_F(WexloHelperProcess, ServesItsDeviceActionsAndLinksToCheckedClients) {
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    platform::dispatch::DispatchQueue main("main");
    auto client = std::make_shared<WexUI::DeviceActionsClient>(nullptr, main, WexUI::DeviceActionsClient::Options{});
    client->activate();

    std::promise<WexUI::ConnectionResponse> connected;
    client->connect(WexCore::HeadsetConnectionRequest(WexCore::HeadsetConnectionRequest::Target::deviceID("A1"), std::nullopt,
                                                      std::nullopt),
                    [&](WexUI::ConnectionResponse response) { connected.set_value(response); });
    EXPECT_EQ(connected.get_future().get(), WexUI::ConnectionResponse::failure("Bluetooth on this computer does not list this device."));
    // No live headset on this bus: the nearest and the favourite resolve to none.
    for (const auto& [target, reason] : {std::pair{WexCore::HeadsetConnectionRequest::Target::nearest(),
                                                   "Wexlo couldn't resolve a nearest headset."},
                                         std::pair{WexCore::HeadsetConnectionRequest::Target::favorite(),
                                                   "No favorite headset is configured."}}) {
        std::promise<WexUI::ConnectionResponse> chosen;
        client->connect(WexCore::HeadsetConnectionRequest(target, std::nullopt, std::nullopt),
                        [&](WexUI::ConnectionResponse response) { chosen.set_value(response); });
        EXPECT_EQ(chosen.get_future().get(), WexUI::ConnectionResponse::failure(reason));
    }

    platform::xpc::XPCClient raw(WexFoundation::XPCServiceID::WexloHelper(), {});
    raw.connect();
    const auto object = raw.serviceObject();
    ASSERT_TRUE(object.has_value());
    EXPECT_NO_THROW(object->call(WexUI::WidgetDeepLinkHandler::kOpenURLMember,
                                 {platform::xpc::XPCObject::string("wexlo://showStatusWindow?id=A1")}, 10s));
    try {
        object->call(WexUI::WidgetDeepLinkHandler::kOpenURLMember, {platform::xpc::XPCObject::string("wexlo://enableHelper")}, 10s);
        ADD_FAILURE() << "the enable-helper link passed";
    } catch (const platform::xpc::XPCError& error) {
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::refused);
    }
    // The media-key agent's endpoint goes only to the agent the helper started; none runs.
    EXPECT_EQ(object->call("getKeyInterceptorEndpoint:", {}, 10s),
              platform::xpc::XPCObject::Array{platform::xpc::XPCObject::null()});
    client->invalidate();
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

// The settings application's maintenance members, over the bus, reach the
// helper's own: the asset caches are cleared (the asset cache folder
// emptied), the widget host's cache folder is emptied, and the battery-alert
// window is refused with its reason where there is no display. Without a
// display (so without a tray) the helper announces DashboardMenuExtraInstalled
// once it serves, from the connection that holds its name.
TEST_F(WexloHelperProcess, AnswersItsMaintenanceMembersAndAnnouncesItsMenuExtra) {
    const auto listener = platform::xpc::Transport::sessionBus();
    WexTesting::Inbox<std::string> announcements;
    const auto heard = listener->subscribeSignal(platform::xpc::kServiceObjectPath, "DashboardMenuExtraInstalled",
                                                 [&](platform::xpc::IncomingMessage message) { announcements.push(message.sender); });
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    const auto senders = announcements.waitFor(1, 30s);
    ASSERT_EQ(senders.size(), 1u) << helper.output;
    const auto owner = platform::xpc::busNameHolder(WexFoundation::XPCServiceID::WexloHelper().name(), 2s);
    ASSERT_TRUE(owner);
    EXPECT_EQ(senders[0], owner->busName);
    if (!WexUI::HelperDeviceAssets::isConfiguredServer(WexFoundation::AssetServer::assetServerBaseURL())) {
        EXPECT_TRUE(helper.awaitText("no asset server is configured")) << helper.output;
    }

    // What an earlier run left in both caches.
    WexFoundation::AssetLocations::resetForTesting();
    const auto entry = WexFoundation::AssetLocations::assetCacheURL() / "Device8,1_CL1";
    std::filesystem::create_directories(entry);
    std::ofstream(entry / "presence") << "1";
    const auto widgets = platform::paths::cacheDirectory() / "widgets";
    std::filesystem::create_directories(widgets);
    std::ofstream(widgets / "W1.json") << "{}";

    platform::dispatch::DispatchQueue main("main");
    auto client = std::make_shared<WexUI::DeviceActionsClient>(nullptr, main, WexUI::DeviceActionsClient::Options{});
    client->activate();
    const auto reported = [&](bool assets) {
        std::promise<bool> cleared;
        const auto done = [&](bool answer) { cleared.set_value(answer); };
        assets ? client->clearAssetCachesReporting(done) : client->clearWidgetCachesReporting(done);
        return cleared.get_future().get();
    };
    EXPECT_TRUE(reported(true)) << helper.output;
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(std::filesystem::is_directory(WexFoundation::AssetLocations::assetCacheURL()));
    EXPECT_TRUE(reported(false)) << helper.output;
    EXPECT_FALSE(std::filesystem::exists(widgets / "W1.json"));

    platform::xpc::XPCClient raw(WexFoundation::XPCServiceID::WexloHelper(), {});
    raw.connect();
    const auto object = raw.serviceObject();
    ASSERT_TRUE(object.has_value());
    const WexFoundation::Device headset{.kind = WexFoundation::DeviceKind::headset, .id = "A1", .model = "Device8,1"};
    try {
        object->call(WexUI::DeviceActionsWire::kConfigureBatteryAlerts, {WexUI::DeviceActionsWire::record(headset)}, 10s);
        ADD_FAILURE() << "a window was shown without a display";
    } catch (const platform::xpc::XPCError& error) {
        EXPECT_EQ(error.errorCode(), platform::xpc::XPCError::Code::remoteFailure);
        EXPECT_NE(error.errorDescription().find("The helper runs without a display, so it shows no battery alerts window."),
                  std::string::npos)
            << error.errorDescription();
    }
    client->invalidate();
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
    EXPECT_EQ(announcements.waitFor(2, 100ms).size(), 1u) << "announced once";
}

// The widget host runs as the helper's child once the helper serves, and
// ends with it: after SIGTERM through the helper's stop, after SIGKILL
// through the kernel's end-with-parent signal.
TEST_F(WexloHelperProcess, RunsTheWidgetHostAsAChildThatEndsWithIt) {
    const std::string widgets = WexFoundation::XPCServiceID::desktopWidgetsUI().name();
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        HelperChild helper("launchAgent");
        ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
        std::optional<platform::xpc::XPCPeer> host;
        EXPECT_TRUE(WexTesting::waitUntil([&] { return (host = platform::xpc::busNameHolder(widgets, 2s)).has_value(); }, 60s))
            << helper.output;
        ASSERT_TRUE(host) << helper.output;
        EXPECT_EQ(host->executablePath.filename(), "wexlo-widgets");
        const auto stat = WexTesting::processStat(host->processID);
        ASSERT_TRUE(stat);
        EXPECT_EQ(stat->parent, helper.process.pid);

        ::kill(helper.process.pid, signal);
        const auto status = helper.exitStatus();
        if (signal == SIGTERM) EXPECT_EQ(status, 0) << helper.output;
        EXPECT_TRUE(WexTesting::waitUntil([&] { return !platform::xpc::busNameHolder(widgets, 2s); }, 20s)) << helper.output;
    }
}

// With no widget stored the helper serves without its widget host, and the
// host starts once a client asks the helper for it: the relay answers with
// the host's endpoint once the host (the helper's child) holds its name.
TEST_F(WexloHelperProcess, StartsTheWidgetHostWhenAskedForWithNoWidgetStored) {
    std::filesystem::create_directories(platform::paths::configDirectory());
    std::ofstream(platform::paths::configDirectory() / "widgets.json") << R"({"instances": []})";
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    // The audio side speaks after the start has decided on the host: none started.
    ASSERT_TRUE(helper.awaitText("no sound server: audio routing waits for one")) << helper.output;
    EXPECT_EQ(helper.output.find("widget host started"), std::string::npos) << helper.output;
    platform::dispatch::DispatchQueue main("main");
    auto client = std::make_shared<WexUI::DeviceActionsClient>(nullptr, main, WexUI::DeviceActionsClient::Options{});
    client->activate();
    std::optional<platform::xpc::BusServiceAddress> relayed;
    try {
        relayed = client->createWidgetManagerClient();
    } catch (const WexUI::DeviceActionsError& error) {
        ADD_FAILURE() << error.errorDescription() << "\n" << helper.output;
    }
    const auto host = platform::xpc::busNameHolder(WexFoundation::XPCServiceID::desktopWidgetsUI().name(), 2s);
    ASSERT_TRUE(host) << helper.output;
    ASSERT_TRUE(relayed) << helper.output;
    EXPECT_EQ(relayed->name(), host->busName);
    EXPECT_EQ(host->executablePath.filename(), "wexlo-widgets");
    const auto stat = WexTesting::processStat(host->processID);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->parent, helper.process.pid);
    client->invalidate();
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

// Without its session bus the helper serves nobody: it says so and ends with
// 1, which the user manager's unit restarts (Restart=on-failure).
TEST_F(WexloHelperProcess, EndsWithOneWhenItsSessionBusGoesAway) {
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    (void)bus_->stop(); // the services it started end with it (checked elsewhere)
    EXPECT_TRUE(helper.awaitText("lost the session bus: ending")) << helper.output;
    EXPECT_EQ(helper.exitStatus(), 1) << helper.output;
}

// logind's template on a system bus of the test's own announces power-off,
// and a checked client announces a restart by the settings application: the
// delegate hears both (its log says so), and the helper still ends with 0.

// The records of the device registry (the one the Devices pane reads) with this address.
std::vector<WexFoundation::DeviceDescription> registryRecords(const std::string& address) {
    WexCore::ProcessStores stores;
    std::vector<WexFoundation::DeviceDescription> found;
    for (const auto& record : stores.registry->devices()) {
        if (record.address == WexFoundation::WCBluetoothAddress(address).dataRepresentation()) found.push_back(record);
    }
    return found;
}

// Over python-dbusmock's bluez5 template (the project's fake bluetoothd): a
// connected headset's later Battery1 and Connected changes reach the live
// devices, as does a headset added after the start, which is one record of
// the device registry and, seen by both scanners, one live device; a
// restarted helper finds the same one record and lists the headset once.
TEST_F(WexloHelperProcess, ALaterHeadsetAndItsLaterBluezChangesReachTheLiveDevicesAndOneRecord) {
    // The fake bluetoothd before the session bus: the classic service the bus
    // starts inherits the bus's environment, and with it the fake's address.
    ASSERT_TRUE(bus_->stop());
    WexTesting::BluezFake bluez;
    std::filesystem::create_directories(folder_.path() / "bus");
    bus_.emplace(folder_.path() / "bus", WEXLO_DBUS_SERVICE_DIRECTORY);
    bluez.addAdapter();
    const std::string first = "40:00:00:00:00:01";
    const std::string later = "40:00:00:00:00:02";
    const auto buds = bluez.addConnectedHeadset(first, "Buds");
    bluez.setBattery(buds, 80);
    const auto mainLevel = [](const std::optional<WexFoundation::Device>& device) -> std::optional<long> {
        if (!device) return std::nullopt;
        const auto battery = device->battery(WexFoundation::Battery::Position::main);
        return battery ? std::optional(std::lround(battery->level() * 100)) : std::nullopt;
    };
    // The live devices with this address.
    const auto liveDevicesWith = [](const std::string& address) {
        const auto listed = WexCore::DeviceFeedsClient({}).devices();
        const auto bytes = WexFoundation::WCBluetoothAddress(address).dataRepresentation();
        return std::count_if(listed.begin(), listed.end(), [&](const auto& entry) { return entry.device.address == bytes; });
    };
    // What the helper has written so far, taken off its pipe: a full pipe
    // would hold its next log line, and with it the thread that writes it.
    const auto drain = [](HelperChild& helper) {
        pollfd descriptor{helper.process.output, POLLIN, 0};
        char chunk[4096];
        while (::poll(&descriptor, 1, 0) > 0) {
            const auto count = ::read(helper.process.output, chunk, sizeof chunk);
            if (count <= 0) return;
            helper.output.append(chunk, static_cast<std::size_t>(count));
        }
    };
    const auto eventually = [&](HelperChild& helper, const std::function<bool()>& condition) {
        return WexTesting::waitUntil(
            [&] {
                drain(helper);
                return condition();
            },
            60s);
    };
    // The headset's proximity-pairing advertisement (model 0x200E), sent
    // until the device with its name is also an LE device.
    const std::vector<std::uint8_t> advertisement = {0x07, 0x19, 0x01, 0x0e, 0x20, 0x2b, 0x88, 0x05, 0x00,
                                                     0x11, 0,    0,    0,    0,    0,    0,    0,    0,
                                                     0,    0,    0,    0,    0,    0,    0,    0,    0};
    const auto seenByBothScanners = [&](HelperChild& helper, const std::string& path) {
        return eventually(helper, [&] {
            bluez.setManufacturerData(path, 0x004C, advertisement);
            const auto device = liveDevice("Later Buds");
            return device && device->isBLEDevice;
        });
    };
    std::string recordID;
    std::string laterBuds;
    {
        HelperChild helper("launchAgent");
        ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
        EXPECT_TRUE(eventually(helper, [&] { return mainLevel(liveDevice("Buds")) == 80; })) << helper.output;
        bluez.update(buds, "org.bluez.Battery1", {{"Percentage", sdbus::Variant(std::uint8_t{60})}});
        EXPECT_TRUE(eventually(helper, [&] { return mainLevel(liveDevice("Buds")) == 60; })) << helper.output;
        bluez.disconnectDevice(first);
        EXPECT_TRUE(eventually(helper, [&] {
            const auto device = liveDevice("Buds");
            return !device || !device->isConnectedToHost;
        })) << helper.output;

        laterBuds = bluez.addConnectedHeadset(later, "Later Buds");
        EXPECT_TRUE(eventually(helper, [&] { return liveDevice("Later Buds").has_value(); })) << helper.output;
        ASSERT_TRUE(eventually(helper, [&] { return registryRecords(later).size() == 1; })) << helper.output;
        recordID = registryRecords(later).front().id;
        // Its LE sighting and its classic one are one device.
        EXPECT_TRUE(seenByBothScanners(helper, laterBuds)) << helper.output;
        EXPECT_EQ(liveDevicesWith(later), 1);
        ::kill(helper.process.pid, SIGTERM);
        EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
    }

    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    EXPECT_TRUE(eventually(helper, [&] { return liveDevice("Later Buds").has_value(); })) << helper.output;
    EXPECT_TRUE(seenByBothScanners(helper, laterBuds)) << helper.output;
    EXPECT_EQ(liveDevicesWith(later), 1);
    const auto records = registryRecords(later);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().id, recordID);
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

TEST_F(WexloHelperProcess, HearsPowerOffAndRestartAnnouncements) {
    using WexTesting::BusKind;
    WexTesting::TemporaryFolder systemFolder;
    WexTesting::PrivateSessionBus system(systemFolder.path(), "", BusKind::system);
    WexTesting::DBusMock logind("logind", "{}", BusKind::system);
    const std::string login = "org.freedesktop.login1";
    const std::string path = "/org/freedesktop/login1";
    ASSERT_TRUE(WexTesting::callWhenUp(BusKind::system, login, path, "org.freedesktop.DBus.Introspectable.Introspect"));

    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    // The session may subscribe a moment after the name is served: announce until it is heard.
    bool heard = false;
    for (int attempt = 0; attempt < 15 && !heard; ++attempt) {
        WexTesting::callOnBus(BusKind::system, login, path, "org.freedesktop.DBus.Mock.EmitSignal",
                              {"'org.freedesktop.login1.Manager'", "'PrepareForShutdown'", "'b'", "[<true>]"});
        heard = delegateLogs("receivedShutdownNotification(_:)", 2s);
    }
    EXPECT_TRUE(heard) << helper.output;

    platform::xpc::XPCClient client(WexFoundation::XPCServiceID::WexloHelper(), {});
    client.connect();
    const auto object = client.serviceObject();
    ASSERT_TRUE(object.has_value());
    object->send("shellAppWillRestartHelper", {});
    EXPECT_TRUE(delegateLogs("shellAppWillRestartHelper()", 20s)) << helper.output;

    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
    EXPECT_TRUE(system.stop());
}

} // namespace

namespace {

// The desktop portal's GlobalShortcuts (the fake of platform/shortcuts'
// tests) serves the session bus: the helper binds the shortcut recorded in
// the settings, and the desktop's Activated runs its registered action (the
// input lock flips in the shared settings). The helper's end ends its session.
TEST_F(WexloHelperProcess, RunsTheActionOfARecordedShortcutThatTheDesktopActivates) {
    using WexTesting::BusKind;
    auto inputLockShortcut = WexCore::KeyboardShortcut::toggleAudioInputLock();
    inputLockShortcut.isConfigured = true;
    inputLockShortcut.shortcut = WexCore::KeyCombination::make(KEY_L, WexCore::KeyCombination::control | WexCore::KeyCombination::option);
    // Written to this test's suite itself: the process's own store keeps the suite of the first test that made one.
    const auto suite = [] {
        return platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), platform::paths::preferencesDirectory());
    };
    using ShortcutList = WexFoundation::LenientRecordList<WexCore::KeyboardShortcut>;
    const auto stored = WexFoundation::SettingsKeyValue<ShortcutList>::representation(ShortcutList{.records = {inputLockShortcut}});
    ASSERT_TRUE(stored.has_value());
    suite()->setValue(*stored, WexFoundation::SettingsKey::keyboardShortcuts.rawValue);

    const std::string portal = "org.freedesktop.portal.Desktop";
    const std::string path = "/org/freedesktop/portal/desktop";
    WexTesting::OutputChild fakePortal({"/usr/bin/python3", WEXLO_FAKE_PORTAL_SCRIPT});
    ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Sessions"))
        << fakePortal.output;

    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    const auto bound = [&] { return WexTesting::callOnBus(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Bound"); };
    ASSERT_TRUE(WexTesting::waitUntil([&] { return bound().find("('ToggleAudioInputLock', 'CTRL+ALT+l')") != std::string::npos; }))
        << bound() << helper.output;

    const auto inputLock = [&] {
        return suite()->boolForKey(WexFoundation::SettingsKey::audioDeviceInputLockEnabled.rawValue).value_or(false);
    };
    EXPECT_FALSE(inputLock());
    WexTesting::callOnBus(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Activate", {"'ToggleAudioInputLock'"});
    EXPECT_TRUE(WexTesting::waitUntil(inputLock)) << helper.output;

    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
    EXPECT_EQ(WexTesting::callOnBus(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Sessions"), "(uint32 0,)\n");
}

// Without the portal the helper says once why no shortcut runs.
TEST_F(WexloHelperProcess, SaysOnceThatShortcutsNeedADesktopThatOffersThePortal) {
    HelperChild helper("launchAgent");
    ASSERT_TRUE(helper.awaitText("keyboard shortcuts do not run: they need a desktop that offers global shortcuts "
                                 "(org.freedesktop.portal.GlobalShortcuts)"))
        << helper.output;
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
    helper.readToEnd();
    const std::string line = "keyboard shortcuts do not run";
    EXPECT_EQ(helper.output.find(line), helper.output.rfind(line)) << helper.output;
}

} // namespace

// A connect request from a client of the helper's device actions (as the
// tray, the widgets and scripting send them), against a private sound server
// and python-dbusmock's BlueZ with a paired headset: the helper connects it
// in one step through a HeadsetConnector of its own, and the headset's sink
// (a null sink named and labelled as BlueZ's: no real A2DP sink can be made
// for a fake headset) becomes the default output. Scripting's current output
// route, asked through the helper, then names it: the live feeds know the
// headset from its proximity advertisement, which the fake BlueZ sends as
// the device's manufacturer data.
TEST_F(WexloHelperProcess, ConnectsAHeadsetInOneStepToTheDefaultOutput) {
    if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    WexTesting::PulseAudioServer sound;
    environment_.set("PULSE_SERVER", sound.address());
    const std::string headsetSink = "bluez_sink.00_1A_7D_DA_71_13.a2dp_sink";
    sound.loadModule("module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers'");
    sound.loadModule("module-null-sink", "sink_name=" + headsetSink +
                                             " sink_properties='device.description=Buds device.bus=bluetooth "
                                             "api.bluez5.address=00:1A:7D:DA:71:13'");
    sound.pactl({"set-default-sink", "speakers"});
    WexTesting::BluezFake bluez;
    bluez.addAdapter();
    const auto headset = bluez.addDevice("00:1A:7D:DA:71:13", "Buds");
    bluez.update(headset, "org.bluez.Device1", {{"Paired", sdbus::Variant(true)}});
    bluez.replaceMethod(headset, "org.bluez.Device1", "Connect", "pass");
    bluez.replaceMethod(headset, "org.bluez.Device1", "Disconnect", "pass");
    bluez.addConnectProfile(headset);

    HelperChild helper("launchAgent");
    ASSERT_TRUE(helperNameHeldBy(helper.process.pid)) << helper.output;
    ASSERT_TRUE(storeScriptingOn(*homeSettings()));
    const auto tool = [](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), WEXLO_SCRIPT_EXECUTABLE);
        return platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 60s});
    };
    // One line "<property>: <value>" of the application's properties; empty when absent.
    const auto appProperty = [&](const std::string& property) {
        const auto output = tool({"app"}).output;
        const auto at = output.find(property + ": ");
        if (at == std::string::npos) return std::string();
        const auto start = at + property.size() + 2;
        return output.substr(start, output.find('\n', start) - start);
    };
    // The headset's proximity-pairing advertisement (model 0x200E, lid closed,
    // buds in ear), sent until the feeds have it live (the nearest headset);
    // the speakers are the route, so no device of scripting's is.
    std::string headsetID;
    const std::vector<std::uint8_t> advertisement = {0x07, 0x19, 0x01, 0x0e, 0x20, 0x2b, 0x88, 0x05, 0x00, 0x11, 0, 0, 0, 0,
                                                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0};
    ASSERT_TRUE(WexTesting::waitUntil(
        [&] {
            bluez.setManufacturerData(headset, 0x004C, advertisement);
            return !(headsetID = appProperty("nearestHeadset")).empty();
        },
        60s))
        << tool({"app"}).error << helper.output;
    EXPECT_EQ(appProperty("currentOutputDevice"), "");

    platform::dispatch::DispatchQueue main("main");
    auto client = std::make_shared<WexUI::DeviceActionsClient>(nullptr, main, WexUI::DeviceActionsClient::Options{});
    client->activate();
    std::promise<WexUI::ConnectionResponse> connected;
    client->connect(WexCore::HeadsetConnectionRequest(WexCore::HeadsetConnectionRequest::Target::deviceAddress(
                                                          WexFoundation::WCBluetoothAddress("00:1a:7d:da:71:13").dataRepresentation()),
                                                      std::nullopt, std::nullopt),
                    [&](WexUI::ConnectionResponse response) { connected.set_value(response); });
    auto answer = connected.get_future();
    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << helper.output;
    EXPECT_EQ(answer.get(), WexUI::ConnectionResponse::success()) << helper.output;
    auto sink = sound.pactl({"get-default-sink"});
    while (!sink.empty() && sink.back() == '\n') sink.pop_back();
    EXPECT_EQ(sink, headsetSink);
    EXPECT_EQ(bluez.calls(headset, "Connect").size(), 1U);
    client->invalidate();

    // Scripting's current output route, asked through the running helper:
    // the router's route, named by the live feed's headset.
    std::string id;
    EXPECT_TRUE(WexTesting::waitUntil([&] { return (id = appProperty("currentOutputDevice")) == headsetID; }, 30s))
        << "current output device: " << id << "\n" << helper.output;
    const auto name = tool({"device", headsetID, "name"});
    EXPECT_EQ(name.output, "Buds\n") << name.error;

    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}
