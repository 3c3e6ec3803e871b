/*
 * Finds a program that can show a settings page and runs it. command orders the table by the
 * current desktop, skips programs without the page and takes the first one found on the search
 * path; open repeats that lookup, then queues the run. The environment is read at each call, and a
 * value set in Options replaces it.
 */
#include "platform/workspace/SettingsOpener.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/ChildProcess.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <cstdlib>
#include <unistd.h>

namespace platform::workspace {

namespace {

struct SettingsProgram {
    const char* name;
    // The desktop whose XDG_CURRENT_DESKTOP entry puts it first; none: always last.
    const char* desktop;
    // For the three pages, null means the program cannot open it and is skipped; an empty string
    // means it is run without an argument.
    const char* privacy;
    const char* bluetooth;
    const char* notifications;
};

// KDE has no privacy module: its users get no button for that page unless
// GNOME's program is installed too. Blueman's manager, which takes no page,
// opens the Bluetooth settings on desktops without either program.
constexpr SettingsProgram settingsPrograms[] = {
    {"gnome-control-center", "GNOME", "privacy", "bluetooth", "notifications"},
    {"systemsettings", "KDE", nullptr, "kcm_bluetooth", "kcm_notifications"},
    {"blueman-manager", nullptr, nullptr, "", nullptr},
};

const char* pageOf(const SettingsProgram& program, SettingsTarget target) {
    switch (target) {
    case SettingsTarget::privacy: return program.privacy;
    case SettingsTarget::bluetooth: return program.bluetooth;
    case SettingsTarget::notifications: return program.notifications;
    }
    return nullptr;
}

// The loop runs while start is at most the size, so the last entry is covered. For /usr/bin:/bin,
// end is 8 and then 13, and start goes 0, 9, 14, which ends it.
std::optional<std::filesystem::path> findOnPath(const std::string& searchPath, const char* name) {
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const auto end = std::min(searchPath.find(':', start), searchPath.size());
        const std::filesystem::path folder = searchPath.substr(start, end - start);
        start = end + 1;
        // Relative entries (and the empty one, the current folder) are never searched.
        if (!folder.is_absolute()) continue;
        const auto candidate = folder / name;
        std::error_code error;
        // The regular-file test keeps out folders, which may pass X_OK too; the error_code form
        // answers false where the other would throw.
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Compares whole entries, case included: GNOME-Classic alone does not match GNOME, but
// GNOME-Classic:GNOME does through its second entry.
bool desktopListHas(const std::string& desktops, const std::string& name) {
    std::size_t start = 0;
    while (start <= desktops.size()) {
        const auto end = std::min(desktops.find(':', start), desktops.size());
        if (desktops.compare(start, end - start, name) == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

SettingsOpener::SettingsOpener() : SettingsOpener(Options{}) {}

SettingsOpener::SettingsOpener(Options options)
    : options_(std::move(options)), worker_("SettingsOpener", platform::dispatch::QueueOptions{.width = 4}) {}

std::optional<std::vector<std::string>> SettingsOpener::command(SettingsTarget target) const {
    const auto searchPath = options_.searchPath.value_or(environmentValue("PATH"));
    const auto desktop = options_.currentDesktop.value_or(environmentValue("XDG_CURRENT_DESKTOP"));
    std::vector<const SettingsProgram*> order;
    for (const auto& program : settingsPrograms) {
        // A match goes to the front, the rest keep table order. With KDE the order is
        // systemsettings, gnome-control-center, blueman-manager, so the privacy page falls through
        // to GNOME's program.
        if (program.desktop != nullptr && desktopListHas(desktop, program.desktop)) order.insert(order.begin(), &program);
        else order.push_back(&program);
    }
    for (const auto* program : order) {
        const char* page = pageOf(*program, target);
        if (page == nullptr) continue;
        if (const auto path = findOnPath(searchPath, program->name)) {
            std::vector<std::string> arguments{path->string()};
            if (*page != '\0') arguments.emplace_back(page);
            return arguments;
        }
    }
    return std::nullopt;
}

bool SettingsOpener::open(SettingsTarget target) const {
    auto arguments = command(target);
    if (!arguments) return false;
    // Captures the arguments and not this, so the block can run after the opener is gone.
    worker_.async([arguments = std::move(*arguments)] {
        static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Workspace"), "SettingsOpener");
        try {
            platform::posix::SpawnOptions options;
            options.arguments = arguments;
            options.output = platform::posix::ChildStream::null;
            options.error = platform::posix::ChildStream::null;
            // Returns with the exit status, so this block lasts until the program ends.
            const auto result = platform::posix::ChildProcess::run(options);
            if (!result.status.exited() || result.status.value != 0) {
                log.error(arguments[0] + " ended with status " + std::to_string(result.status.value));
            }
        } catch (const std::exception& error) {
            log.error(std::string("could not start the settings application: ") + error.what());
        }
    });
    // True means the run was queued; a failure to start is only logged.
    return true;
}

} // namespace platform::workspace
