#pragma once

// A login agent as an XDG autostart entry, for sessions without a systemd
// user manager: <autostart folder>/<identifier>.desktop, which the desktop
// reads at login.
//
// GUARANTEES
// - The entry is written atomically (temporary file, fsync, rename) with
//   mode 0644. Its TryExec names the program (so the desktop skips the
//   entry once the program is removed); its Exec line is
//     env <variable>=<value> "<program>"
//   with the program's path quoted and escaped as the desktop entry rules
//   say, so no path can add arguments. A path holding a line break or a
//   control character is refused.
// - status(): no entry → notRegistered; an entry with Hidden=true or
//   X-GNOME-Autostart-enabled=false (the user switched it off in the
//   desktop's settings) → requiresApproval; any other entry → enabled.
// - registerAgent() writes the entry and starts the program detached
//   (setsid, its own session); unregisterAgent() removes the entry, then
//   sends SIGTERM to the running agent's process as `runningProcess` names
//   it (a process that was checked to be the agent, never one found by name).
// - restartAgent() terminates the running agent as unregisterAgent() does and
//   starts the program again.
//
//   AutostartAgent agent({.identifier = helperID, .program = helperPath,
//                         .environment = {"WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent"},
//                         .runningProcess = [&] { return locator.helperProcess(); }});
//   agent.registerAgent();

#include "platform/loginagent/LoginAgentService.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace platform::loginagent {

class AutostartAgent final : public LoginAgentService {
public:
    struct Options {
        // The entry's file name without ".desktop"; [A-Za-z0-9._-] only.
        std::string identifier;
        // The entry's Name.
        std::string name;
        std::filesystem::path program;
        // One variable set for the program (name, value); both plain text.
        std::pair<std::string, std::string> environment;
        // The entry's Icon, an icon-theme name ([A-Za-z0-9._-]); none when empty.
        std::string icon{};
        // Default: $XDG_CONFIG_HOME/autostart (~/.config/autostart).
        std::filesystem::path autostartFolder{};
        // The running agent's process, checked by the caller; none when it does not run.
        std::function<std::optional<pid_t>()> runningProcess{};
    };

    // Throws LoginAgentError (failed) for an identifier, environment or icon
    // that is not plain text.
    explicit AutostartAgent(Options options);

    // The user's autostart folder.
    static std::filesystem::path defaultAutostartFolder();
    const std::filesystem::path& entryPath() const { return entry_; }
    // The entry's text for the program (throws LoginAgentError for a path
    // that cannot be written in an Exec line).
    std::string entryText() const;

    LoginAgentStatus status() override;
    bool isBlockedByAdministrator() override { return false; }
    void registerAgent() override;
    void unregisterAgent() override;
    void restartAgent() override;
    // Writes the entry anew without the user's switch-off.
    void unmask() override;
    std::string description() const override;

private:
    void writeEntry();
    void requireRunnableProgram() const;
    void launch() const;
    void terminateRunning() const;

    Options options_;
    std::filesystem::path entry_;
};

// Quotes one argument for a desktop entry's Exec key as it is stored in the
// file: in double quotes, with ", `, $ and \ escaped by a backslash, that
// backslash and any other doubled for the file's string rules, and % written
// as %%. None for text holding a control character.
std::optional<std::string> quotedExecArgument(const std::string& argument);

} // namespace platform::loginagent
