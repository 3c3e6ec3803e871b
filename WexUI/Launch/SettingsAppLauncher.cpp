#include "WexUI/Launch/SettingsAppLauncher.hpp"

#include "WexUI/WexUIConstants.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/ChildProcess.hpp"

#include "wexlo/BuildSettings.hpp"

#include <exception>
#include <string>

namespace WexUI {

namespace {

const WexFoundation::DiskLog& launcherLog() {
    static const auto* const log = new WexFoundation::DiskLog(WexUIConstants::subsystemName(), "SettingsAppLauncher");
    return *log;
}

} // namespace

SettingsAppLauncher::SettingsAppLauncher(Options options) : options_(std::move(options)) {
    if (options_.executable.empty()) options_.executable = installedExecutable();
}

std::filesystem::path SettingsAppLauncher::installedExecutable() {
    return std::filesystem::path(wexlo::build::installPrefix) / "bin" / "Wexlo";
}

void SettingsAppLauncher::launch(std::function<void(bool launched)> completion) {
    const auto queue = options_.completionQueue.value_or(platform::dispatch::mainQueue());
    bool launched = false;
    try {
        platform::posix::SpawnOptions spawn;
        spawn.arguments = {options_.executable.string()};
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
