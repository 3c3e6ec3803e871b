#include "WexCore/Wireless/SystemSettingsLauncher.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/FileSystem.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace WexCore {

namespace {

std::string lowercase(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

// The program's path on $PATH (absolute entries only), or none.
std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view entries = path ? path : "/usr/bin:/bin";
    while (!entries.empty()) {
        const auto end = entries.find(':');
        const std::filesystem::path folder(std::string(entries.substr(0, end)));
        entries = end == std::string_view::npos ? std::string_view() : entries.substr(end + 1);
        if (!folder.is_absolute()) continue;
        const auto candidate = folder / name;
        if (platform::posix::isExecutable(candidate)) return candidate;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<std::string>> SystemSettingsLauncher::bluetoothSettingsCommand(std::string_view desktops) {
    while (true) {
        const auto end = desktops.find(':');
        const auto desktop = lowercase(desktops.substr(0, end));
        if (desktop == "gnome" || desktop == "unity" || desktop == "budgie") {
            return std::vector<std::string>{"gnome-control-center", "bluetooth"};
        }
        if (desktop == "kde") return std::vector<std::string>{"systemsettings", "kcm_bluetooth"};
        if (end == std::string_view::npos) return std::nullopt;
        desktops = desktops.substr(end + 1);
    }
}

bool SystemSettingsLauncher::openBluetoothSettings() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    const auto command = bluetoothSettingsCommand(desktops ? desktops : "");
    if (!command) return false;
    const auto program = findProgram(command->front());
    if (!program) return false;
    platform::posix::SpawnOptions options;
    options.arguments = *command;
    options.executable = *program;
    options.output = platform::posix::ChildStream::null;
    options.error = platform::posix::ChildStream::null;
    try {
        // The settings window lives on its own; it is reaped when it ends.
        platform::posix::ChildProcess::spawnDetached(options);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace WexCore
