/*
 * Manages a login agent through a .desktop file in the autostart folder and through its running
 * process. The constructor checks the options and fixes the entry's path, on which the later calls
 * work. Registering checks the program, writes the entry and launches the program; unregistering
 * removes the entry and then signals the process. The status comes from the file alone, so it
 * tells whether the desktop would start the agent at login, not whether it runs now. Failed file
 * and launch steps are reported as LoginAgentError.
 */
#include "platform/loginagent/AutostartAgent.hpp"

#include "platform/loginagent/AutostartEntry.hpp"

#include "platform/identity/ExecutableIdentity.hpp"

#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/ChildProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace platform::loginagent {

// Escapes for two readers at once: the desktop first undoes the file's string escapes, then the
// Exec quoting. The path /opt/a$b is stored as "/opt/a\\$b", which the first pass turns into
// "/opt/a\$b" and the second into /opt/a$b. A single backslash therefore takes four.
// execArguments() does the reverse.
std::optional<std::string> quotedExecArgument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        // Where char is signed, the bytes of a non-ASCII path are negative and would count as
        // control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        switch (c) {
        case '"':
        case '`':
        case '$': quoted += "\\\\"; quoted += c; break;   // \" in the Exec rules, its \ doubled in the file
        case '\\': quoted += "\\\\\\\\"; break;           // \\ in the Exec rules, each doubled in the file
        // A single % would start a field code such as %f, which the desktop replaces.
        case '%': quoted += "%%"; break;
        default: quoted += c;
        }
    }
    return quoted + "\"";
}

// The identifier becomes a file name, and the variable and its value enter the Exec line unquoted,
// so these are checked before anything is built from them. The display name is not checked here;
// entryText() cleans it.
AutostartAgent::AutostartAgent(Options options) : options_(std::move(options)) {
    if (!platform::identity::isPlainIdentifier(options_.identifier) || !platform::identity::isPlainIdentifier(options_.environment.first) ||
        !platform::identity::isPlainIdentifier(options_.environment.second) ||
        (!options_.icon.empty() && !platform::identity::isPlainIdentifier(options_.icon))) {
        throw LoginAgentError(LoginAgentError::failed, "The autostart entry's name, environment or icon is not plain text");
    }
    if (options_.autostartFolder.empty()) options_.autostartFolder = defaultAutostartFolder();
    entry_ = options_.autostartFolder / (options_.identifier + ".desktop");
}

std::filesystem::path AutostartAgent::defaultAutostartFolder() {
    // A relative or empty XDG_CONFIG_HOME is ignored, as the base directory rules ask, and HOME is
    // used instead.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::filesystem::path(config) / "autostart";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".config" / "autostart";
}

std::string AutostartAgent::entryText() const {
    const auto program = quotedExecArgument(options_.program.string());
    if (!program || options_.program.is_relative()) {
        throw LoginAgentError(LoginAgentError::failed, "The agent's program cannot be started from an autostart entry");
    }
    // A line break in the name would begin a new line of the entry and could add a key, so each
    // control character below 0x20 becomes a space: "My", newline, "Agent" gives "My Agent".
    std::string name;
    for (const char c : options_.name) name += (static_cast<unsigned char>(c) < 0x20) ? ' ' : c;
    // TryExec: the desktop skips the entry once the program is gone (the
    // package removed), instead of starting a missing file at each login.
    std::string tryExec;
    // TryExec is a plain string without Exec quoting, so a backslash is doubled here, not written
    // four times.
    for (const char c : options_.program.string()) tryExec += c == '\\' ? std::string("\\\\") : std::string(1, c);
    // Hidden is left out and the GNOME key is true, so writing this text over an entry that was
    // switched off makes status() return enabled again.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + name + "\n"
           "TryExec=" + tryExec + "\n"
           "Exec=env " + options_.environment.first + "=" + options_.environment.second + " " + *program + "\n" +
           (options_.icon.empty() ? std::string() : "Icon=" + options_.icon + "\n") +
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginAgentStatus AutostartAgent::status() {
    detail::assertNotOnMainQueue("status");
    const auto entry = readAutostartEntry(entry_);
    if (!entry) {
        std::error_code error;
        // readAutostartEntry() gives none both for a missing file and for an unreadable one. Only
        // a check that finds no file, and does so without an error, means not registered; the rest
        // is unknown.
        if (!std::filesystem::exists(entry_, error) && !error) return LoginAgentStatus::notRegistered;
        return LoginAgentStatus::unknown;
    }
    return entry->switchedOff ? LoginAgentStatus::requiresApproval : LoginAgentStatus::enabled;
}

void AutostartAgent::writeEntry() {
    // Built before the disk is touched, so a program path that is refused leaves the folder and
    // any earlier entry as they were.
    const auto text = entryText();
    std::error_code error;
    std::filesystem::create_directories(options_.autostartFolder, error);
    if (error) {
        throw LoginAgentError(LoginAgentError::unavailable, "Cannot create " + options_.autostartFolder.string() + ": " +
                                                                error.message());
    }
    try {
        platform::posix::AtomicFile::replace(
            entry_, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0644);
    } catch (const std::exception& failure) {
        throw LoginAgentError(LoginAgentError::failed, std::string("Cannot write the autostart entry: ") + failure.what());
    }
}

void AutostartAgent::requireRunnableProgram() const {
    // setsid --fork succeeds before the program is executed: a missing
    // program would otherwise be reported as started.
    const auto& program = options_.program;
    // The file type is checked as well because access() with X_OK also succeeds for a directory
    // that can be entered.
    std::error_code error;
    if (!program.is_absolute() || !std::filesystem::is_regular_file(program, error) ||
        ::access(program.c_str(), X_OK) != 0) {
        throw LoginAgentError(LoginAgentError::failed,
                              "Starting the agent failed: " + program.string() + " is not an executable program");
    }
}

void AutostartAgent::launch() const {
    // setsid --fork returns at once; the agent runs in a session of its own,
    // as the desktop would start it, and outlives this process.
    platform::posix::SpawnOptions spawn;
    spawn.arguments = {"setsid", "--fork", options_.program.string()};
    spawn.executable = "/usr/bin/setsid";
    spawn.environment = platform::posix::ChildProcess::environmentWith({options_.environment});
    spawn.output = platform::posix::ChildStream::null;
    spawn.error = platform::posix::ChildStream::pipe;
    try {
        const auto result = platform::posix::ChildProcess::run(spawn, {.timeLimit = std::chrono::seconds(30)});
        // Covers setsid's own failure only, whether it ended by a signal or with a nonzero code.
        // Its standard error text goes into the message.
        if (!result.status.exited() || result.status.value != 0) {
            throw LoginAgentError(LoginAgentError::failed, "Starting the agent failed: " + result.error);
        }
    } catch (const LoginAgentError&) {
        // Keeps the error thrown above as it is, apart from the general handler below, which adds
        // its own prefix.
        throw;
    } catch (const std::exception& failure) {
        throw LoginAgentError(LoginAgentError::failed, std::string("Starting the agent failed: ") + failure.what());
    }
}

void AutostartAgent::terminateRunning() const {
    if (!options_.runningProcess) return;
    // Only a positive number may reach kill(): 0 would signal this process's own group and -1
    // every process it may signal. The call returns once the signal is sent and does not wait for
    // the agent to exit.
    const auto process = options_.runningProcess();
    // The agent quits quietly on SIGTERM; a process gone meanwhile is fine.
    if (process && *process > 0 && ::kill(*process, SIGTERM) != 0 && errno != ESRCH) {
        throw LoginAgentError(LoginAgentError::failed, "Cannot stop the agent: " + std::generic_category().message(errno));
    }
}

void AutostartAgent::registerAgent() {
    detail::assertNotOnMainQueue("registerAgent");
    // Checked first, so a missing program leaves no new entry behind.
    requireRunnableProgram();
    writeEntry();
    launch();
}

void AutostartAgent::unregisterAgent() {
    detail::assertNotOnMainQueue("unregisterAgent");
    std::error_code error;
    // A file that is already gone is no error, so unregistering twice works. The entry goes before
    // the process: if stopping fails, the agent still does not return at the next login.
    std::filesystem::remove(entry_, error);
    if (error) throw LoginAgentError(LoginAgentError::failed, "Cannot remove the autostart entry: " + error.message());
    terminateRunning();
}

void AutostartAgent::restartAgent() {
    detail::assertNotOnMainQueue("restartAgent");
    // Checked before the running agent is stopped; otherwise a missing program would end the old
    // agent with nothing to replace it. The entry is not touched, so a switch-off by the user
    // stays.
    requireRunnableProgram();
    terminateRunning();
    launch();
}

void AutostartAgent::unmask() {
    detail::assertNotOnMainQueue("unmask");
    // Nothing is launched here. An entry is also created where none existed.
    writeEntry();
}

std::string AutostartAgent::description() const { return "autostart entry " + entry_.string(); }

} // namespace platform::loginagent
