#pragma once

// One autostart entry read as the desktop reads it at login: whether the
// user switched it off and which program it starts.
//
// GUARANTEES
// - Only the [Desktop Entry] group counts; comments and other groups are
//   skipped. Hidden=true or X-GNOME-Autostart-enabled=false switch it off.
// - `program` is the first argument of Exec after the file's string escapes
//   and the Exec quoting are undone, past a leading "env NAME=value ..."; none
//   when Exec is missing or malformed (an unclosed quote).
//
//   if (auto entry = readAutostartEntry(file); entry && !entry->switchedOff) use(entry->program);

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::loginagent {

struct AutostartEntry {
    bool switchedOff = false;
    std::optional<std::filesystem::path> program{};
    friend bool operator==(const AutostartEntry&, const AutostartEntry&) = default;
};

// None when the file cannot be read.
std::optional<AutostartEntry> readAutostartEntry(const std::filesystem::path& file);
AutostartEntry parseAutostartEntry(const std::string& text);
// The arguments of an Exec value as stored in the file; none when malformed.
std::optional<std::vector<std::string>> execArguments(const std::string& storedValue);

} // namespace platform::loginagent
