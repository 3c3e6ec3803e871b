// Every entry a user reaches outside the settings window, run against the
// real WexloHelper on a private bus with the project's fakes (python3-dbusmock's
// BlueZ with a connected headset, its notification daemon, the fake
// global-shortcuts portal, a private sound server where one is installed):
// each verb wexlo-script lists, and each action a keyboard shortcut can run.
// The entries are read from the running code (the tool's usage text, the
// shortcuts' list), so entries added later are swept too. An entry fails the
// sweep when it crashes something, or answers that it is not offered, not
// available or has none of its own, and a verb that shows a window fails it
// when it answers done though this helper has no display; an entry with no
// Linux counterpart stands in the table below with its reason, and the
// README's "What it doesn't do on Linux" names it.

#include "helper/tests/HelperProcessFixture.hpp"

#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexCore/Preferences/KeyboardShortcut.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/ChildProcesses.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/bluez/BluezFake.hpp"

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace UserReachableEntriesSweep {
namespace {

using WexloHelperTesting::HelperChild;
using WexTesting::BusKind;

// An entry with no Linux counterpart: what it answers, why, and the item of
// the README's "What it doesn't do on Linux" that says so.
struct NoCounterpart {
    std::string entry;
    std::string reason;
    std::string readmeItem;
};

const std::vector<NoCounterpart>& noLinuxCounterpart() {
    static const std::vector<NoCounterpart> table = {
        {"action ToggleTrueTone", "Linux displays have no True Tone", "True Tone"},
        // Listening modes travel on the headset's accessory channel: "The device does not support listening modes."
        {"verb set-listening-mode", "no accessory channel to set it on", "The headsets' accessory channel"},
        {"verb toggle-listening-mode", "no accessory channel to set it on", "The headsets' accessory channel"},
        {"action ToggleListeningMode", "no accessory channel to set it on", "The headsets' accessory channel"},
        // The sound servers report no Spatial Audio state: "There is no current audio output route." without one.
        {"verb set-spatial-audio-mode", "no Spatial Audio state on Linux", "Spatial Audio"},
        {"verb toggle-spatial-audio-mode", "no Spatial Audio state on Linux", "Spatial Audio"},
        {"action ToggleSpatialAudioMode", "no Spatial Audio state on Linux", "Spatial Audio"},
    };
    return table;
}

bool excepted(const std::string& entry) {
    const auto& table = noLinuxCounterpart();
    return std::any_of(table.begin(), table.end(), [&](const auto& row) { return row.entry == entry; });
}

// What a dead entry answers.
constexpr std::array kDeadAnswers = {"not offered", "not available", "has none of its own", "No action is registered"};

std::optional<std::string> deadAnswerIn(const std::string& text) {
    for (const auto* answer : kDeadAnswers) {
        if (text.find(answer) != std::string::npos) return answer;
    }
    return std::nullopt;
}

// The verbs the tool lists: the first word of each line of its usage text after "verbs:".
std::vector<std::string> listedVerbs(const std::string& usage) {
    std::vector<std::string> verbs;
    std::istringstream lines(usage);
    std::string line;
    bool inVerbs = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("verbs:")) {
            inVerbs = true;
            line = line.substr(6);
        } else if (!inVerbs || !line.starts_with(" ")) {
            if (inVerbs) break;
            continue;
        }
        std::istringstream words(line);
        std::string verb;
        if (words >> verb) verbs.push_back(verb);
    }
    return verbs;
}

// The words after each verb in the sweep: "{device}" stands for the headset's name.
const std::map<std::string, std::vector<std::string>>& verbArguments() {
    static const std::map<std::string, std::vector<std::string>> arguments = {
        {"device", {"{device}", "name"}},
        {"set", {"{device}", "pinned", "true"}},
        {"devices", {}},
        {"snapshots", {}},
        {"batteries", {"{device}"}},
        {"alerts", {"{device}"}},
        {"set-alert", {"{device}", "0", "enabled", "true"}},
        {"app", {}},
        {"set-app", {"spatial-audio-mode", "fixed"}},
        {"count", {"devices"}},
        {"set-listening-mode", {"anc", "--device", "{device}"}},
        {"toggle-listening-mode", {"{device}"}},
        {"set-spatial-audio-mode", {"fixed"}},
        {"toggle-spatial-audio-mode", {}},
        {"connect", {"{device}"}},
        {"disconnect", {"{device}"}},
        {"cancel-connection", {"{device}"}},
        {"connect-favorite", {}},
        {"connect-nearest", {}},
        {"disconnect-headset", {}},
        {"show-devices", {}},
        {"show-status", {"{device}"}},
        {"show-menu", {"{device}"}},
        {"toggle-mic", {}},
        {"toggle-input-lock", {}},
        {"toggle-widgets", {}},
        {"host-swap-picker", {}},
        {"configure-alerts", {"{device}"}},
        {"set-low-alert", {"{device}", "--threshold", "20"}},
        {"set-charged-alert", {"{device}", "--threshold", "80"}},
        {"delete-alerts", {"{device}"}},
    };
    return arguments;
}

// The verbs that show a window: the sweep's helper has no display, so each
// must be refused with that reason, never answered "done".
const std::set<std::string>& windowVerbs() {
    static const std::set<std::string> verbs = {"show-devices", "show-status", "show-menu", "configure-alerts", "host-swap-picker"};
    return verbs;
}

// The actions that show a window: refused by this helper, which has no display.
const std::set<std::string>& windowActions() {
    static const std::set<std::string> actions = {"ShowProxCard", "SwitchMouseOrTrackpadToThisMac"};
    return actions;
}

// The settings applications running on the bus (Show Devices starts one).
std::vector<pid_t> settingsApplications(const std::string& busAddress) {
    auto processes = WexTesting::processesOnSessionBus(busAddress);
    std::erase_if(processes, [](pid_t process) {
        std::error_code error;
        return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error).filename() != "Wexlo";
    });
    return processes;
}

platform::posix::RunResult runTool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), WEXLO_SCRIPT_EXECUTABLE);
    return platform::posix::ChildProcess::run({.arguments = arguments}, {.timeLimit = 60s});
}

class UserReachableEntries : public ::testing::Test {
protected:
    void SetUp() override {
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
        environment.set("PULSE_SERVER", "unix:" + (folder.path() / "no-sound-server").string());
        environment.set("QT_QPA_PLATFORM", std::nullopt);
        environment.set("DISPLAY", std::nullopt);
        environment.set("WAYLAND_DISPLAY", std::nullopt);
        environment.set("INVOCATION_ID", std::nullopt);
        // The fake bluetoothd before the session bus: what the bus starts inherits its address.
        bluez.emplace();
        bluez->addAdapter();
        const auto headset = bluez->addConnectedHeadset("40:00:00:00:00:01", kDevice);
        bluez->setBattery(headset, 70);
        std::filesystem::create_directories(folder.path() / "bus");
        bus.emplace(folder.path() / "bus", WEXLO_DBUS_SERVICE_DIRECTORY);
        if (WexTesting::PulseAudioServer::available()) {
            sound.emplace();
            environment.set("PULSE_SERVER", sound->address());
        }
        notifications.emplace("notification_daemon", "{}", BusKind::session);
        ASSERT_TRUE(WexloHelperTesting::storeScriptingOn(*WexloHelperTesting::homeSettings()));
    }
    void TearDown() override {
        notifications.reset();
        EXPECT_TRUE(bus->stop());
    }

    static constexpr const char* kDevice = "Buds";

    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    std::optional<WexTesting::BluezFake> bluez;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::optional<WexTesting::PulseAudioServer> sound;
    std::optional<WexTesting::DBusMock> notifications;
};

// Every row of the table names an entry the running code offers: a verb the
// tool lists, or an action a shortcut reaches.
TEST(UserReachableEntriesTable, EveryEntryWithoutALinuxCounterpartIsOneTheCodeOffers) {
    const auto usage = runTool({});
    const auto verbs = listedVerbs(usage.output + usage.error);
    std::set<std::string> entries;
    for (const auto& verb : verbs) entries.insert("verb " + verb);
    for (const auto& shortcut : WexCore::KeyboardShortcut::defaultShortcuts()) entries.insert("action " + shortcut.actionIdentifier);
    for (const auto& row : noLinuxCounterpart()) EXPECT_TRUE(entries.contains(row.entry)) << row.entry << " is no entry";
}

TEST(UserReachableEntriesTable, EveryEntryWithoutALinuxCounterpartIsNamedInTheReadme) {
    std::ifstream file(std::filesystem::path(WEXLO_SOURCE_DIR) / "README.md");
    const std::string readme((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto start = readme.find("## What it doesn't do on Linux");
    ASSERT_NE(start, std::string::npos);
    const auto end = readme.find("\n## ", start + 1);
    const auto section = readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const auto& row : noLinuxCounterpart()) {
        EXPECT_NE(section.find("**" + row.readmeItem + "**"), std::string::npos)
            << row.entry << ": the README's \"What it doesn't do on Linux\" names no \"" << row.readmeItem << "\"";
    }
}

// Each verb the tool lists, with the headset as its device: none crashes the
// tool or the helper, none answers as a dead end.
TEST_F(UserReachableEntries, EveryScriptVerbAnswersFromTheRunningHelper) {
    HelperChild helper("launchAgent");
    ASSERT_TRUE(WexloHelperTesting::helperNameHeldBy(helper.process.pid)) << helper.output;
    ASSERT_TRUE(WexTesting::waitUntil([] { return runTool({"device", kDevice, "name"}).output == std::string(kDevice) + "\n"; }, 60s))
        << runTool({"devices"}).error << helper.output;

    const auto usage = runTool({});
    const auto verbs = listedVerbs(usage.output + usage.error);
    ASSERT_GT(verbs.size(), 20u) << usage.output << usage.error;
    for (const auto& verb : windowVerbs()) EXPECT_NE(std::find(verbs.begin(), verbs.end(), verb), verbs.end()) << verb;
    for (const auto& verb : verbs) {
        SCOPED_TRACE("verb " + verb);
        const auto found = verbArguments().find(verb);
        ASSERT_NE(found, verbArguments().end()) << "a new verb: give the sweep its arguments";
        std::vector<std::string> words{verb};
        for (const auto& word : found->second) words.push_back(word == "{device}" ? kDevice : word);
        const auto run = runTool(words);
        EXPECT_TRUE(run.status.exited()) << "the tool did not end by itself";
        const auto answer = run.output + run.error;
        if (const auto dead = deadAnswerIn(answer); dead && !excepted("verb " + verb)) {
            ADD_FAILURE() << "answers \"" << *dead << "\": " << answer;
        }
        if (windowVerbs().contains(verb)) {
            EXPECT_NE(answer.find("The helper runs without a display, so it shows no "), std::string::npos)
                << "shows a window without a display: " << answer;
        }
        ASSERT_EQ(::kill(helper.process.pid, 0), 0) << "the helper ended\n" << helper.output;
    }
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
}

// Each action a keyboard shortcut can run, bound through the fake portal and
// activated once: each ends (done, or failed with a reason) and none as a
// dead end, unless it stands in the table.
TEST_F(UserReachableEntries, EveryShortcutActionRunsInTheRunningHelper) {
    const std::string portal = "org.freedesktop.portal.Desktop";
    const std::string path = "/org/freedesktop/portal/desktop";
    // Every action the shortcuts offer, each on a key of its own.
    std::vector<WexCore::KeyboardShortcut> shortcuts = WexCore::KeyboardShortcut::defaultShortcuts();
    std::set<std::string> identifiers;
    int key = KEY_A;
    for (auto& shortcut : shortcuts) {
        shortcut.isConfigured = true;
        shortcut.shortcut = WexCore::KeyCombination::make(key++, WexCore::KeyCombination::control | WexCore::KeyCombination::option);
        identifiers.insert(shortcut.actionIdentifier);
    }
    for (const auto identifier : WexCore::ActionIdentifier::all) {
        EXPECT_TRUE(identifiers.contains(std::string(identifier))) << identifier << " has no shortcut to reach it";
    }
    using ShortcutList = WexFoundation::LenientRecordList<WexCore::KeyboardShortcut>;
    const auto stored = WexFoundation::SettingsKeyValue<ShortcutList>::representation(ShortcutList{.records = shortcuts});
    ASSERT_TRUE(stored.has_value());
    platform::defaults::Defaults::open(WexFoundation::wexloAppGroupIdentifier(), platform::paths::preferencesDirectory())
        ->setValue(*stored, WexFoundation::SettingsKey::keyboardShortcuts.rawValue);
    WexTesting::OutputChild fakePortal({"/usr/bin/python3", WEXLO_FAKE_PORTAL_SCRIPT});
    ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Sessions"))
        << fakePortal.output;

    // Verbose: a done action says so.
    HelperChild helper("launchAgent", {"WEXLO_VERBOSE=1"});
    ASSERT_TRUE(WexloHelperTesting::helperNameHeldBy(helper.process.pid)) << helper.output;
    const auto bound = [&] { return WexTesting::callOnBus(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Bound"); };
    ASSERT_TRUE(WexTesting::waitUntil([&] {
        const auto all = bound();
        return std::all_of(identifiers.begin(), identifiers.end(),
                           [&](const auto& identifier) { return all.find("('" + identifier + "',") != std::string::npos; });
    })) << bound() << helper.output;

    for (const auto& identifier : identifiers) {
        SCOPED_TRACE("action " + identifier);
        WexTesting::callOnBus(BusKind::session, portal, path, "org.wexlo.Testing.FakePortal.Activate", {"'" + identifier + "'"});
        // "Action <id> done" or "Action <id> failed: <why>"; none for an unregistered one.
        const std::string failed = "Action " + identifier + " failed: ";
        ASSERT_TRUE(helper.awaitText("Action " + identifier + " ", 60s) ||
                    helper.output.find("No action is registered for " + identifier) != std::string::npos)
            << "the action did not end\n" << helper.output;
        const auto at = helper.output.find(failed);
        if (windowActions().contains(identifier)) EXPECT_NE(at, std::string::npos) << "shows a window without a display";
        if (at != std::string::npos) {
            const auto line = helper.output.substr(at, helper.output.find('\n', at) - at);
            if (const auto dead = deadAnswerIn(line); dead && !excepted("action " + identifier)) {
                ADD_FAILURE() << "answers \"" << *dead << "\": " << line;
            }
        }
        if (helper.output.find("No action is registered for " + identifier) != std::string::npos) {
            ADD_FAILURE() << "no action is registered";
        }
        ASSERT_EQ(::kill(helper.process.pid, 0), 0) << "the helper ended\n" << helper.output;
    }
    ::kill(helper.process.pid, SIGTERM);
    EXPECT_EQ(helper.exitStatus(), 0) << helper.output;
    // Show Devices started the settings application, which finds no display
    // here and ends by itself: nothing the sweep caused outlives it.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return settingsApplications(bus->address()).empty(); }, 60s))
        << "a settings application still runs on the test's bus";
    for (const pid_t left : settingsApplications(bus->address())) ::kill(left, SIGKILL);
}

} // namespace
} // namespace UserReachableEntriesSweep
