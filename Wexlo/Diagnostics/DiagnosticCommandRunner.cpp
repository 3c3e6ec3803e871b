/*
 * Starts a program with its output streams tied to two files, waits for it under a time-out and
 * turns the outcome into a CommandResult. runCommand() depends on its order: open the files,
 * spawn, wait, kill the group, reap, and only then cut the files, since a cut is final only once
 * the writers are gone. A failure to open or spawn leaves through notLaunched(), which starts from
 * the same resultBase(), so both kinds of result describe the command alike.
 */
#include "Wexlo/Diagnostics/DiagnosticCommandRunner.hpp"

#include "feedback-core/Form/FormattedCounts.hpp"
#include "feedback-core/TellkitCore.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/PosixError.hpp"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>

namespace Wexlo {

namespace {

namespace fs = std::filesystem;
using platform::posix::FileDescriptor;
using Clock = std::chrono::steady_clock;

// Spent at most twice per command, after SIGTERM and after SIGKILL, so a stop can add about four
// seconds to the time-out.
constexpr std::chrono::seconds kStopWait{2};
// O_TRUNC drops what an earlier command of the same name left. O_NOFOLLOW makes the open fail when
// the last path component is a symbolic link.
constexpr int kOutputFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW;

const platform::log::Logger& logger() {
    static const platform::log::Logger instance{TellkitCore::subsystem(), "ProcessDiagnosticsStep"};
    return instance;
}

struct OutputFiles {
    fs::path stdoutPath;
    fs::path stderrPath;
};

OutputFiles outputFiles(const CommandSpec& spec, const fs::path& outputDirectory) {
    return {outputDirectory / (spec.name + ".stdout.txt"), outputDirectory / (spec.name + ".stderr.txt")};
}

std::string describe(const std::exception& error) {
    if (const auto* posix = dynamic_cast<const platform::posix::PosixError*>(&error)) return std::strerror(posix->code());
    return error.what();
}

// Fills in what is known before the outcome; the end time, status, launch error and truncation
// flags are left to the callers.
CommandResult resultBase(const CommandSpec& spec, const OutputFiles& files, const fs::path& base,
                         WexBase::Date startedAt) {
    CommandResult result;
    result.name = spec.name;
    result.executablePath = spec.executableURL.string();
    result.arguments = spec.arguments;
    result.startedAt = startedAt;
    result.timeoutSeconds = spec.timeout;
    result.stdoutURL = relativeOutputPath(files.stdoutPath, base);
    result.stderrURL = relativeOutputPath(files.stderrPath, base);
    if (spec.generatedOutputURL) result.generatedOutputURL = relativeOutputPath(*spec.generatedOutputURL, base);
    return result;
}

// The largest file the child may write: one byte above the largest limit,
// so that a cut still sees the output ran over. None without any limit.
std::optional<std::uint64_t> fileSizeLimit(const CommandSpec& spec) {
    std::int64_t largest = std::max({spec.stdoutByteLimit, spec.stderrByteLimit, spec.otherFileByteLimit,
                                     spec.generatedOutputByteLimit.value_or(0)});
    if (largest <= 0) return std::nullopt;
    // With limits of 1000 and 500 and no others, the largest is 1000 and the child gets 1001.
    return static_cast<std::uint64_t>(largest) + 1;
}

// Writes what it can: a file that takes no more is left as it is.
void writeAll(const FileDescriptor& file, std::string_view bytes) {
    try {
        file.writeAll(bytes);
    } catch (const platform::posix::PosixError&) {
    }
}

} // namespace

CommandResult notLaunched(const CommandSpec& spec, const fs::path& outputDirectory, const fs::path& base,
                          WexBase::Date startedAt, const std::string& reason) {
    const auto files = outputFiles(spec, outputDirectory);
    auto result = resultBase(spec, files, base, startedAt);
    result.endedAt = WexBase::Date::now();
    result.launchError = reason;
    try {
        // Opening is enough: it leaves an empty standard-output file beside the error text.
        FileDescriptor::open(files.stdoutPath, kOutputFlags);
        const auto error = FileDescriptor::open(files.stderrPath, kOutputFlags);
        writeAll(error, "Failed to launch " + spec.executableURL.string() + ": " + reason + "\n");
    } catch (const std::exception&) {
        // The result tells it; the file is a courtesy.
    }
    return result;
}

CommandResult runCommand(const CommandSpec& spec, const fs::path& outputDirectory, const fs::path& base) {
    const auto files = outputFiles(spec, outputDirectory);
    const auto startedAt = WexBase::Date::now();
    std::optional<platform::posix::ChildProcess> child;
    try {
        const auto output = FileDescriptor::open(files.stdoutPath, kOutputFlags);
        const auto error = FileDescriptor::open(files.stderrPath, kOutputFlags);
        platform::posix::SpawnOptions options;
        options.executable = spec.executableURL;
        // By convention the first argument is the program's own path; the spec's arguments follow
        // it.
        options.arguments = {spec.executableURL.string()};
        options.arguments.insert(options.arguments.end(), spec.arguments.begin(), spec.arguments.end());
        options.environment = std::vector<std::string>{"LC_ALL=C", "PATH=/usr/bin:/bin"};
        options.input = platform::posix::ChildStream::null;
        options.output = platform::posix::ChildStream::file;
        options.error = platform::posix::ChildStream::file;
        // Raw descriptor numbers, so output and error must stay open until spawn() has returned.
        options.outputFile = output.get();
        options.errorFile = error.get();
        options.ownProcessGroup = true;
        options.fileSizeLimit = fileSizeLimit(spec);
        child.emplace(platform::posix::ChildProcess::spawn(options));
    } catch (const std::exception& error) {
        // startedAt was taken before the files were opened, so the result also covers the failed
        // attempt.
        return notLaunched(spec, outputDirectory, base, startedAt, describe(error));
    }

    auto result = resultBase(spec, files, base, startedAt);
    result.timedOut = waitForTermination(*child, spec.timeout);
    result.endedAt = WexBase::Date::now();
    // What the child started ends with it, so nothing writes the files after the cut.
    child->signalGroup(SIGKILL);
    // A child still alive after the last wait was sent SIGKILL and is reaped here.
    if (!child->waitForExit(Clock::now())) child->signal(SIGKILL);
    // A child that ended by itself keeps its real status: a SIGKILL sent after the exit does not
    // change it.
    const auto status = child->wait();
    result.terminationStatus = status.value;
    result.terminationReason = status.exited() ? "exit" : status.signalled() ? "uncaughtSignal" : "unknown";

    result.stdoutTruncated = truncateOutput(files.stdoutPath, spec.stdoutByteLimit);
    result.stderrTruncated = truncateOutput(files.stderrPath, spec.stderrByteLimit);
    // A generated file without a limit is named in the result but not cut.
    if (spec.generatedOutputURL && spec.generatedOutputByteLimit) {
        result.generatedOutputTruncated = truncateOutput(*spec.generatedOutputURL, *spec.generatedOutputByteLimit);
    }
    return result;
}

bool waitForTermination(platform::posix::ChildProcess& child, double timeout) {
    // Whole milliseconds, fraction dropped, at least one (also for NaN and negatives).
    const double milliseconds = std::clamp(timeout * 1000.0, 1.0, 1e12);
    // A time-out of 2.0005 s waits 2000 ms, and 0 waits 1 ms. The upper bound of 1e12 keeps the
    // cast in range; NaN passes through the clamp, so it is tested here.
    const auto limit = std::chrono::milliseconds(std::isnan(milliseconds) ? 1 : static_cast<std::int64_t>(milliseconds));
    if (child.waitForExit(Clock::now() + limit)) return false;
    // A wait that ends now is only a poll: a child that exited at the last moment gets no signal,
    // though the time-out still counts as expired.
    if (!child.waitForExit(Clock::now())) child.signal(SIGTERM);
    if (child.waitForExit(Clock::now() + kStopWait)) return true;
    child.signalGroup(SIGKILL);
    // The outcome is ignored because runCommand() polls again and then reaps the child.
    child.waitForExit(Clock::now() + kStopWait);
    return true;
}

std::string truncationMarker(std::int64_t limit) {
    // The marker's length varies with the formatted limit, so truncateOutput() measures it for
    // each cut.
    return "\n\n[Output truncated by Wexlo at " +
           TellkitCore::formattedByteCount(limit, TellkitCore::ByteCountStyle::file) + ".]\n";
}

bool truncateOutput(const fs::path& file, std::int64_t limit) {
    if (limit <= 0) return false;
    const auto status = platform::posix::tryFileStatus(file, platform::posix::FollowLinks::yes);
    // A missing file, or one exactly at the limit, is left as it is.
    if (!status || status->st_size <= limit) return false;
    const auto marker = truncationMarker(limit);
    try {
        const auto handle = FileDescriptor::open(file, O_WRONLY | O_NOFOLLOW);
        // For a limit of 1,500,000 the marker takes 41 bytes, so 1,499,959 bytes of output stay
        // and the total equals the limit. When the limit is smaller than the marker, no output is
        // kept and the marker stands alone.
        const auto keep = std::max<std::int64_t>(0, limit - static_cast<std::int64_t>(marker.size()));
        handle.truncate(keep);
        handle.seekToEnd();
        // A marker that cannot be written raises no error here, and the cut is still reported as
        // true.
        writeAll(handle, marker);
    } catch (const std::exception& error) {
        logger().error("Failed to truncate process diagnostics output " + file.string() + ": " + describe(error));
        return false;
    }
    return true;
}

std::string relativeOutputPath(const fs::path& file, const fs::path& base) {
    std::string prefix = base.string();
    // The closing slash stops a base of /a/b from matching /a/bc/x.txt, which gives x.txt by its
    // last component instead. The comparison is plain text; neither path is normalised first.
    if (!prefix.ends_with('/')) prefix += '/';
    const std::string path = file.string();
    if (path.starts_with(prefix)) return path.substr(prefix.size());
    return file.filename().string();
}

} // namespace Wexlo
