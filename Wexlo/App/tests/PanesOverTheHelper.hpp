#pragma once

// The settings application against the real WexloHelper: the helper runs
// once for a suite on a private session bus, in a home of the suite's own
// and without a display; each test builds the settings application's
// runtime in this process (offscreen) and opens its settings window, which
// connects to that helper.

#include "Wexlo/App/SettingsAppRuntime.hpp"
#include "Wexlo/App/tests/AppTestSupport.hpp"

#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"
#include "platform/xpc/XPCNameHolder.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QPushButton>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string fileText(const fs::path& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}


// The headset the registry knows before the helper starts.
WexFoundation::DeviceDescription knownHeadset() {
    WexFoundation::DeviceDescription headset{.id = "HEADSET", .name = "Test Buds", .model = "Device8,1"};
    headset.pid = 8206;
    headset.address = WexBase::Data{0x20, 0, 0, 0, 0, 1};
    return headset;
}

struct RunningHelper;

// What the helper finds beside the registry's headset.
struct RunningHelperFakes {
    // BlueZ (python3-dbusmock's, on a system bus of its own, with an
    // adapter); without it the helper has no system bus.
    bool bluez = false;
    // Shows its windows on this process's display (DISPLAY) on the xcb
    // platform; else it runs without one.
    bool onDisplay = false;
    // Starts what the session bus holds beside the services it starts (a
    // keyring daemon) once it runs, before anything is stored.
    std::function<void(RunningHelper&)> onBus = {};
    // Readies the home, the environment and the fakes once the buses run,
    // before the helper starts.
    std::function<void(RunningHelper&)> prepare = {};
};

// The real helper for the whole suite: its bus, its home (this process's
// too) and its log, which the tests' failures print.
struct RunningHelper {
    RunningHelper() : RunningHelper(RunningHelperFakes{}) {}
    explicit RunningHelper(RunningHelperFakes fakes) : onDisplay(fakes.onDisplay) {
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        // The fake bluetoothd before the session bus: what the bus starts
        // inherits its address.
        if (fakes.bluez) {
            bluez.emplace();
            bluez->addAdapter();
        } else {
            environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
        }
        environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
        // dconf's connection to the private bus would end the process with
        // SIGTERM when the bus stops.
        environment.set("GSETTINGS_BACKEND", "memory");
        environment.set("INVOCATION_ID", std::nullopt);
        WexFoundation::AssetLocations::resetForTesting();
        bus.emplace(folder.path(), WEXLO_DBUS_SERVICE_DIRECTORY);
        if (fakes.onBus) fakes.onBus(*this);
        // What the helper finds at its start: the headset in the registry and
        // scripting switched on (a signed setting, written through the store).
        {
            WexCore::ProcessStores stores;
            stores.registry->addOrUpdate(WexFoundation::deviceFromDescription(knownHeadset(), *stores.knowledge));
            written = stores.settings->writeValue(true, WexFoundation::SettingsKey::scriptingEnabled,
                                                  {WexFoundation::SettingsScope::appGroup()});
        }
        if (fakes.prepare) fakes.prepare(*this);
        start();
    }

    // Without a display unless onDisplay (this process's offscreen platform
    // is not its): no tray, no windows. Its output goes to a file, read on
    // failure; a restarted helper's follows the first one's.
    void start() {
        const std::string display = onDisplay ? "QT_QPA_PLATFORM=xcb " : "-u QT_QPA_PLATFORM -u DISPLAY ";
        child = WexTesting::spawnWithOutput(
            {"/bin/sh", "-c",
             "exec /usr/bin/env -u WAYLAND_DISPLAY " + display + "WEXLOHELPER_LAUNCH_CONTEXT=launchAgent "
             "\"$0\" >>\"$1\" 2>&1",
             WEXLO_HELPER_EXECUTABLE, log.string()});
        ::close(child.output);
    }

    // Ends the helper as a user's quit does (SIGTERM): whether it ended with status 0.
    bool quit() const {
        ::kill(child.pid, SIGTERM);
        const auto status = WexTesting::waitForExit(child.pid, 30s);
        return status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
    }

    // quit() and a new start: whether it ended cleanly and the new one serves.
    bool restart() {
        if (!quit()) return false;
        start();
        return serves();
    }

    // Whether the helper holds its bus name, waited for with a bound (none:
    // asked once).
    bool serves(std::chrono::milliseconds bound = 60s) const {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto holder = platform::xpc::busNameHolder(WexFoundation::XPCServiceID::WexloHelper().name(), 2s);
            if (holder && holder->processID == child.pid) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(100ms);
        }
    }

    std::string output() const { return "helper's output:\n" + fileText(log); }

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::BluezFake> bluez;
    std::optional<WexTesting::PrivateSessionBus> bus;
    fs::path log = folder.path() / "helper.log";
    const bool onDisplay;
    bool written = false;
    WexTesting::SpawnedChild child;
};

// The settings application's runtime in this process, launched for a user
// who has done onboarding and has no helper installation: its settings
// window opens (connecting to a running helper). The window, once shown.
inline QWidget* launchSettings(std::optional<Wexlo::SettingsAppRuntime>& runtime, Wexlo::SettingsAppRuntime::Options options) {
    runtime.emplace(std::move(options));
    runtime->settingsServices().preferences->hasCompletedOrvaneOnboarding().setWrappedValue(true);
    platform::defaults::Defaults::standard().setValue(WexBase::Value(true), "WMDisableHelperInstall");
    platform::dispatch::mainQueue().sync([&] { runtime->launch(); });
    QWidget* window = runtime->delegate().prefsWindowController().window();
    EXPECT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); })) << "the settings window did not open";
    return window;
}

// wexlo-script run once: its exit status and output (standard error included).
inline std::pair<int, std::string> scriptOnce(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", WEXLO_SCRIPT_EXECUTABLE});
    auto child = WexTesting::spawnWithOutput(arguments);
    std::pair<int, std::string> result{-1, WexTesting::readOutput(child.output, 60s).value_or("")};
    ::close(child.output);
    const auto status = WexTesting::waitForExit(child.pid, 60s);
    result.first = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return result;
}

class PanesOverTheHelper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        helper_ = new RunningHelper;
        ASSERT_TRUE(helper_->written);
        ASSERT_TRUE(helper_->serves()) << helper_->output();
    }
    static void TearDownTestSuite() {
        if (!helper_) return;
        EXPECT_TRUE(helper_->quit()) << helper_->output();
        EXPECT_TRUE(helper_->bus->stop());
        delete helper_;
        helper_ = nullptr;
    }

    // Onboarding done and no helper installation: the launch opens the
    // settings window, which connects to the running helper.
    void SetUp() override {
        ASSERT_NE(helper_, nullptr);
        ASSERT_TRUE(helper_->serves(0ms)) << helper_->output();
        window = launchSettings(runtime, {.alerts = alerts, .workspace = workspace});
        ASSERT_TRUE(window->isVisible());
        services = runtime->settingsServices();
    }
    void TearDown() override { runtime.reset(); }

    void selectTab(const std::string& tab) { runtime->delegate().prefsWindowController().selectTab(tab); }

    // The Advanced pane's button, once the helper's connection enabled it.
    QPushButton* advancedButton(const char* name) {
        selectTab("advanced");
        QPushButton* button = nullptr;
        EXPECT_TRUE(WexTesting::waitFor([&] {
            button = WexTesting::find<QPushButton>(window, name);
            return button && button->isEnabled();
        }, 30s)) << name << " is not enabled by the helper's connection\n" << helper_->output();
        return button;
    }

    // Whether the button says its task is done (the helper answered that it was).
    bool saysDone(const char* name) {
        return WexTesting::waitFor(
            [&] {
                auto* button = WexTesting::find<QPushButton>(window, name);
                return button && button->isVisible() &&
                       button->toolTip() == QString::fromStdString(WexFoundation::LocalizedStrings::ADVANCED_OPTION_TASK_COMPLETED_TOOLTIP());
            },
            30s);
    }

    // wexlo-script, once it reaches the helper's scripting (which comes up
    // shortly after the helper's name): its exit status and output.
    std::pair<int, std::string> script(std::vector<std::string> arguments) {
        std::pair<int, std::string> result{-1, ""};
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        do {
            result = scriptOnce(arguments);
            if (result.first == 0) break;
            std::this_thread::sleep_for(200ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return result;
    }

    inline static RunningHelper* helper_ = nullptr;
    std::shared_ptr<AppTesting::RecordingAlerts> alerts = std::make_shared<AppTesting::RecordingAlerts>();
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace = std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::optional<Wexlo::SettingsAppRuntime> runtime;
    Wexlo::SettingsEnvironment::Services services;
    QWidget* window = nullptr;
};

} // namespace
