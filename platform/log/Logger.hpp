#pragma once

// The system log, addressed by subsystem and category, with five levels.
//
// Entries go to the systemd journal when it runs (fields MESSAGE, PRIORITY,
// SUBSYSTEM, CATEGORY and SYSLOG_IDENTIFIER). Standard error, one line per
// entry, is kept for the programs' own status lines: it gets error and fault
// entries, and the other levels only when the environment variable
// WEXLO_VERBOSE (a program's --verbose) or WEXLO_LOG_DEBUG is set. Nothing is
// written there twice when it is the journal's own stream (a systemd unit).
// Both variables are read at the first entry; a program that sets them later
// calls rereadEnvironment().
// Debug entries are written only when WEXLO_LOG_DEBUG is set; info entries
// reach standard error only then too (the journal takes them always). Any
// thread may log.
//
// A message given as a function is built only when its level is written
// (isEnabled()), so a debug line costs a check when debug logging is off.
//
//   const platform::log::Logger log("org.wexlo.WexFoundation", "XPC");
//   log.error("connection lost");
//   log.debug([&] { return fmt::format("{} peers", peers.size()); });   // built only when debug is on

#include <concepts>
#include <functional>
#include <string>
#include <string_view>

namespace platform::log {

enum class Level { debug, info, defaultLevel, error, fault };

class Logger {
public:
    Logger(std::string subsystem, std::string category);

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    void log(Level level, std::string_view message) const;
    void debug(std::string_view message) const { log(Level::debug, message); }
    void info(std::string_view message) const { log(Level::info, message); }
    void notice(std::string_view message) const { log(Level::defaultLevel, message); }
    void error(std::string_view message) const { log(Level::error, message); }
    void fault(std::string_view message) const { log(Level::fault, message); }

    // Whether an entry of level is written anywhere now (a test sink takes
    // every level).
    bool isEnabled(Level level) const;

    // Forms that build the message only when its level is written.
    template <class F>
        requires std::invocable<F&>
    void log(Level level, F&& message) const {
        if (isEnabled(level)) log(level, std::string_view(message()));
    }
    template <class F>
        requires std::invocable<F&>
    void debug(F&& message) const { log(Level::debug, message); }
    template <class F>
        requires std::invocable<F&>
    void info(F&& message) const { log(Level::info, message); }

private:
    std::string subsystem_;
    std::string category_;
};

struct Entry {
    std::string_view subsystem;
    std::string_view category;
    Level level;
    std::string_view message;
};

// Reads WEXLO_VERBOSE and WEXLO_LOG_DEBUG again, for a program (or a test)
// that sets them after its first log entry.
void rereadEnvironment();

// Sends every entry of the process to `sink` in place of the journal or
// standard error; an empty function restores them. For tests.
void setSinkForTesting(std::function<void(const Entry&)> sink);

} // namespace platform::log
