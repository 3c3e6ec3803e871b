#pragma once

// Runs one diagnostic program as a child and records what happened in a
// CommandResult. Standard output and standard error go straight into two
// files ("<name>.stdout.txt", "<name>.stderr.txt", mode 0600, never through
// a symbolic link); the runner waits up to the time-out, then stops the
// child (SIGTERM, 2 s, SIGKILL to its process group, 2 s), cuts the files
// to their limits with a marker, and makes their paths relative to a base.
//
// The child gets no part of this process's context: standard input
// /dev/null, an environment of LC_ALL=C and a fixed PATH only, no other
// descriptor, default signals, its own process group (what it starts ends
// with it), and a file-size limit just above the largest byte limit, so
// that its outputs stay bounded while it runs. Signals and waits go through
// the child's pidfd.
//
// runCommand never throws: a program that cannot be started gives a result
// with launchError and a "Failed to launch ..." line in the standard-error
// file.

#include "Wexlo/Diagnostics/ProcessDiagnosticsRecords.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::posix {
class ChildProcess;
}

namespace Wexlo {

struct CommandSpec {
    std::string name;
    // The program's path.
    std::filesystem::path executableURL;
    std::vector<std::string> arguments;
    double timeout = 0;
    // 0 or less: no limit.
    std::int64_t stdoutByteLimit = 0;
    std::int64_t stderrByteLimit = 0;
    // A file the program writes by itself, and its limit.
    std::optional<std::filesystem::path> generatedOutputURL;
    std::optional<std::int64_t> generatedOutputByteLimit;
    // The largest other file the program may write (the archiver's archive),
    // which the file-size limit must allow; 0: none.
    std::int64_t otherFileByteLimit = 0;

    friend bool operator==(const CommandSpec&, const CommandSpec&) = default;
};

CommandResult runCommand(const CommandSpec& spec, const std::filesystem::path& outputDirectory,
                         const std::filesystem::path& base);

// The result of a command that was not started, for `reason`: its two
// output files made (standard error holding the "Failed to launch" line).
CommandResult notLaunched(const CommandSpec& spec, const std::filesystem::path& outputDirectory,
                          const std::filesystem::path& base, WexBase::Date startedAt, const std::string& reason);

// Waits for the child up to the time-out (whole milliseconds, at least one),
// then stops it; true when the time-out expired. Does not reap the child.
bool waitForTermination(platform::posix::ChildProcess& child, double timeout);

// Cuts a file longer than limit to its first limit - marker bytes and the
// marker; true when it cut. A limit of 0 or less leaves it alone.
bool truncateOutput(const std::filesystem::path& file, std::int64_t limit);

// "\n\n[Output truncated by Wexlo at 1.5 MB.]\n" for a limit of 1,500,000.
std::string truncationMarker(std::int64_t limit);

// file's path after base's, else its last component.
std::string relativeOutputPath(const std::filesystem::path& file, const std::filesystem::path& base);

} // namespace Wexlo
