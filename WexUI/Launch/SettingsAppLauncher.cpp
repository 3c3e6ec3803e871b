/*
 * Spawns the settings program as a child process and reports through a completion whether that
 * worked. Both public ways in, with and without a link, end in start(), which spawns on the
 * caller's thread and leaves the waiting for the child to a separate queue. Completions are
 * queued, not called directly, whether the outcome is a success, a failed spawn or a refused link.
 */
#include "WexUI/Launch/SettingsAppLauncher.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/posix/ChildProcess.hpp"

#include <exception>
#include <string>

namespace WexUI {

namespace {

// Allocated once at first use and never deleted, so the log stays usable even while static objects
// are being destroyed at exit.
const WexFoundation::DiskLog& launcherLog() {
    static const auto* const log = new WexFoundation::DiskLog(WexUIConstants::subsystemName(), "SettingsAppLauncher");
    return *log;
}

} // namespace

SettingsAppLauncher::SettingsAppLauncher(Options options) : options_(std::move(options)) {
    // Resolved once here, so executable() and every later start see the same path.
    if (options_.executable.empty()) options_.executable = installedExecutable();
}

std::filesystem::path SettingsAppLauncher::installedExecutable() {
    // From the build tree ('make run'), the tree's own settings application.
    if (platform::identity::runsFromBuildTree())
        return platform::identity::productExecutableFolder(std::filesystem::path("Wexlo") / "App") / "Wexlo";
    return platform::identity::installationPrefix() / "bin" / "Wexlo";
}

void SettingsAppLauncher::launch(std::function<void(bool launched)> completion) { start({}, std::move(completion)); }

void SettingsAppLauncher::open(std::string_view link, std::function<void(bool launched)> completion) {
    // The program reads its first argument that is no option as a link: only our own scheme goes there.
    if (!link.starts_with("wexlo://") || link.find_first_of(" \t\n\r") != std::string_view::npos) {
        launcherLog().errorLog("Refused to open the settings at a link that is not a settings link");
        const auto queue = options_.completionQueue.value_or(platform::dispatch::mainQueue());
        // Queued like the completion of a real start, so a caller sees the same behaviour for a
        // refusal.
        if (completion) queue.async([completion = std::move(completion)] { completion(false); });
        return;
    }
    start({std::string(link)}, std::move(completion));
}

// The flag is set as soon as the spawn returns. An exception from the spawn leaves it false and is
// logged, and the completion still runs with that result.
void SettingsAppLauncher::start(std::vector<std::string> arguments, std::function<void(bool launched)> completion) {
    const auto queue = options_.completionQueue.value_or(platform::dispatch::mainQueue());
    bool launched = false;
    try {
        platform::posix::SpawnOptions spawn;
        // The program's own path comes first, as argument zero; a link, if there is one, follows
        // as a separate argument.
        spawn.arguments = {options_.executable.string()};
        spawn.arguments.insert(spawn.arguments.end(), arguments.begin(), arguments.end());
        spawn.output = platform::posix::ChildStream::null;
        spawn.error = platform::posix::ChildStream::null;
        auto child = std::make_shared<platform::posix::ChildProcess>(platform::posix::ChildProcess::spawn(spawn));
        launched = true;
        launcherLog().log("Launched " + options_.executable.string());
        // Reaped when it ends; the settings application outlives nothing of ours.
        reaper_.async([child] { (void)child->wait(); });
    } catch (const std::exception& error) {
        launcherLog().errorLog("Could not launch " + options_.executable.string() + ": " + error.what());
    }
    if (completion) queue.async([completion = std::move(completion), launched] { completion(launched); });
}

} // namespace WexUI
