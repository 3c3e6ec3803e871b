#pragma once

// Runs a program as a child process: posix_spawn with an argument vector
// (never a shell), pipes on its standard streams, a time limit, reaping.
//
// GUARANTEES
// - Arguments reach the child exactly as given: no shell, no word splitting,
//   no search of PATH (the executable is a path).
// - The child gets its three standard streams only: every other descriptor
//   is closed at exec, also one opened without close-on-exec.
// - finish() and readUntil() read standard output and standard error
//   together (and feed standard input), so a child that writes much to both
//   never stalls on a full pipe.
// - A ChildProcess that ends while its child still runs kills (SIGKILL) and
//   reaps it, unless release() handed the child to the caller.
// - ProcessStatus tells an exit with a status from a death by a signal.
// - The child starts with no signal blocked and every signal at its default
//   action, whatever this process or thread has set.
// - Signals and waits go through a pidfd (pidfd_open), so they never reach
//   another process that took over a reused process id.
//
// EXAMPLE
//   SpawnOptions options;
//   options.arguments = {"/usr/bin/du", "-s", folder};
//   RunResult result = ChildProcess::run(options, {.timeLimit = 5s});
//   if (result.status.exited() && result.status.value == 0) use(result.output);

#include "platform/posix/FileDescriptor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::posix {

// How a child ended.
struct ProcessStatus {
    enum class Kind {
        exited,    // value: its exit status
        signalled, // value: the signal that ended it
        unknown,   // reaped elsewhere (value -1)
    };
    Kind kind = Kind::unknown;
    int value = -1;

    static ProcessStatus fromWaitStatus(int waitStatus);
    bool exited() const { return kind == Kind::exited; }
    bool signalled() const { return kind == Kind::signalled; }
    friend bool operator==(const ProcessStatus&, const ProcessStatus&) = default;
};

// What a standard stream of the child is connected to.
enum class ChildStream {
    inherit, // this process's own
    null,    // /dev/null
    pipe,    // a pipe whose other end this process holds
    file,    // a descriptor this process holds (outputFile, errorFile)
};

struct SpawnOptions {
    // The argument vector; arguments[0] is the program name the child sees.
    std::vector<std::string> arguments;
    // The file to run; empty: arguments[0].
    std::filesystem::path executable;
    // "NAME=value" entries; nullopt: this process's environment.
    std::optional<std::vector<std::string>> environment;
    ChildStream input = ChildStream::null;
    ChildStream output = ChildStream::pipe;
    ChildStream error = ChildStream::pipe;
    // For ChildStream::file: the open descriptors the child writes to; this
    // process keeps them and closes them when it likes.
    int outputFile = -1;
    int errorFile = -1;
    // The largest file the child may write (RLIMIT_FSIZE). A write past it
    // fails with EFBIG rather than killing the child: SIGXFSZ is ignored in
    // the child. Set by fork and exec, as with endsWithParent.
    std::optional<std::uint64_t> fileSizeLimit;
    // The child leads a new process group (its pid is the group's id), which
    // what it starts joins.
    bool ownProcessGroup = false;
    // The child is sent SIGTERM when this thread's process ends, even by
    // SIGKILL. posix_spawn cannot arrange that, so such a child is started
    // with fork and exec (the same streams and errors).
    bool endsWithParent = false;
};

struct RunLimits {
    // When the child runs this long it is sent SIGTERM, and SIGKILL after
    // terminationGrace (at once when that is zero). None: no limit.
    std::optional<std::chrono::milliseconds> timeLimit;
    std::chrono::milliseconds terminationGrace{0};
    // A child that writes more than this to standard output is killed
    // (SIGKILL) and its output dropped.
    std::size_t outputLimit = std::numeric_limits<std::size_t>::max();
    // Only the end of standard error is kept, this many bytes.
    std::size_t errorKept = std::numeric_limits<std::size_t>::max();
    // How long pipes are read after the child exited, when a process it
    // started keeps them open.
    std::chrono::milliseconds lingerAfterExit{1000};
};

struct RunResult {
    ProcessStatus status;
    std::string output;
    std::string error;
    bool timedOut = false;       // the time limit ended it
    bool outputTooLarge = false; // outputLimit ended it
};

class ChildProcess {
public:
    // Starts the child. Throws PosixError when it cannot be started (no
    // such executable, not executable, no pipes ...).
    static ChildProcess spawn(const SpawnOptions& options);
    // Starts a child that lives on its own (a settings window, an editor):
    // nothing waits for it, and a thread of this process reaps it when it
    // ends, so it never stays a zombie. Throws as spawn() does.
    static pid_t spawnDetached(const SpawnOptions& options);
    // spawn(), then finish().
    static RunResult run(const SpawnOptions& options, const RunLimits& limits = {}, std::string input = {});

    // This process's environment with the given variables set or replaced.
    static std::vector<std::string> environmentWith(const std::map<std::string, std::string>& variables);

    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The pipe ends this process holds (empty for a stream that is not a
    // pipe); close or take them at will.
    FileDescriptor& input() { return input_; }
    FileDescriptor& output() { return output_; }
    FileDescriptor& error() { return error_; }

    // What readUntil() and finish() have read and not yet handed out.
    std::string& outputText() { return outputText_; }
    std::string& errorText() { return errorText_; }

    // Sends a signal; nothing once the child was reaped.
    void signal(int signal) const;
    // Sends a signal to the child's process group (ownProcessGroup), which
    // holds what the child started. Until the child is reaped its process
    // id, and so the group's, cannot name anything else.
    void signalGroup(int signal) const;
    // Waits until the child has ended or the deadline passed, without
    // reaping it; true when it has ended.
    bool waitForExit(std::chrono::steady_clock::time_point deadline) const;
    // Reaps the child when it has ended; its status once reaped.
    std::optional<ProcessStatus> tryWait();
    // Waits for the child to end and reaps it.
    ProcessStatus wait();

    // Reads the output and error pipes into outputText() and errorText()
    // until `until` returns true, both pipes ended, or the deadline passed.
    void readUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& until = {});
    // The next line of standard output (without its newline), taken from
    // outputText(); nullopt when none is complete within bound.
    std::optional<std::string> readLine(std::chrono::milliseconds bound);

    // Writes input to the input pipe (then closes it), reads the output and
    // error pipes, and reaps the child, within the limits.
    RunResult finish(const RunLimits& limits = {}, std::string input = {});

    // Hands the child over: this object no longer kills or reaps it, and
    // its pipe ends stay with this object.
    pid_t release();

private:
    ChildProcess(pid_t pid, FileDescriptor input, FileDescriptor output, FileDescriptor error);
    // One poll of the open pipes (at most timeout): reads what is ready,
    // writes what input it can. False when polling failed.
    // Without input, the input pipe is left alone.
    [[nodiscard]] bool transfer(std::chrono::milliseconds timeout, const RunLimits& limits, std::string_view* input,
                  bool& outputTooLarge);

    pid_t pid_ = -1;
    // The process's pidfd; empty where the kernel has none.
    FileDescriptor processHandle_;
    std::optional<ProcessStatus> status_;
    FileDescriptor input_;
    FileDescriptor output_;
    FileDescriptor error_;
    std::string outputText_;
    std::string errorText_;
};

// Sends a signal to a process by id: for a child whose ChildProcess another
// thread is waiting on (signal() must not race that wait). The caller makes
// sure the child has not been reaped yet. True when the signal was sent
// (kill(2) succeeded); false for no such process or no permission.
bool sendSignal(pid_t process, int signal);

} // namespace platform::posix
