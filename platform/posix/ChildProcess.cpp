/*
 * Starts a program with its standard streams set up, exchanges data with it over pipes and
 * collects its exit status. spawn() builds the argument and environment vectors, prepares the
 * three streams and starts the child through posix_spawn or through fork and exec, depending on
 * the options. finish() and readUntil() then loop over transfer(), which polls the pipes once and
 * adds what it read to outputText_ and errorText_. pid_ and status_ decide what may still be done:
 * once status_ is set or pid_ is -1, signals and waits leave the process id alone, because it may
 * no longer belong to this child.
 */
#include "platform/posix/ChildProcess.hpp"

#include "platform/posix/PosixError.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <utility>

extern char** environ;

namespace platform::posix {

namespace {

using Clock = std::chrono::steady_clock;

// The pointers lead into the strings of texts, so texts must neither change nor go away before the
// child is started. The closing null pointer is what tells exec where the vector ends; an empty
// texts still yields that one entry.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The descriptor the child gets for one stream, and the end this process
// keeps for a pipe. childEnd -1: the child inherits ours.
struct StreamEnds {
    FileDescriptor childEnd;
    // Holds a descriptor only for ChildStream::pipe; for the other kinds it stays empty, and so
    // does the matching stream of the ChildProcess.
    FileDescriptor ourEnd;
};

StreamEnds prepare(ChildStream stream, bool childReads, int file) {
    switch (stream) {
    case ChildStream::file:
        if (file < 0) throw PosixError("No file for the child's stream", EBADF);
    {
        // A borrowed descriptor: the copy is the child's end, ours stays open.
        const int copy = ::fcntl(file, F_DUPFD_CLOEXEC, 3);
        if (copy < 0) throw PosixError("Could not pass a file to the child", errno);
        return {FileDescriptor(copy), {}};
    }
    case ChildStream::inherit:
        return {};
    case ChildStream::null:
        return {FileDescriptor::open("/dev/null", childReads ? O_RDONLY : O_WRONLY), {}};
    case ChildStream::pipe: {
        auto pipe = FileDescriptor::pipe();
        // A pipe's direction follows the child: for its input the child takes the read end and
        // this process the write end, for output and error the other way round.
        if (childReads) return {std::move(pipe.readEnd), std::move(pipe.writeEnd)};
        return {std::move(pipe.writeEnd), std::move(pipe.readEnd)};
    }
    }
    return {};
}

// What the child gets besides its streams.
struct ChildSettings {
    bool ownProcessGroup = false;
    // This and fileSizeLimit are read by spawnWithFork() alone, so spawn() must choose that path
    // when either is set.
    bool endsWithParent = false;
    std::optional<std::uint64_t> fileSizeLimit;
};

pid_t spawnWithPosixSpawn(const char* path, const StreamEnds (&streams)[3], const ChildSettings& settings, char** argv,
                          char** envp) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd < 3; ++fd) {
        if (streams[fd].childEnd) posix_spawn_file_actions_adddup2(&actions, streams[fd].childEnd.get(), fd);
    }
    // A descriptor that a library opened without close-on-exec stays here too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The signal mask and the default actions set below take effect only because these flags name
    // them; posix_spawn ignores attributes without their flag.
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    if (settings.ownProcessGroup) {
        flags |= POSIX_SPAWN_SETPGROUP;
        // Group 0 stands for the child's own process id, which makes the child the leader that
        // signalGroup() later addresses.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawnattr_setflags(&attributes, flags);
    pid_t pid = -1;
    // posix_spawn returns the error number itself rather than setting errno, so result is what
    // goes into the exception. Both destroy calls come before the throw so that they run on
    // failure too.
    const int result = ::posix_spawn(&pid, path, &actions, &attributes, argv, envp);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) throw PosixError(std::string("Could not start ") + path, result);
    return pid;
}

// fork and exec, for a child that must get a parent-death signal or a file
// size limit. Between fork and exec the child calls only async-signal-safe
// functions; an exec failure comes back through a close-on-exec pipe.
pid_t spawnWithFork(const char* path, const StreamEnds (&streams)[3], const ChildSettings& settings, char** argv,
                    char** envp) {
    const bool ownProcessGroup = settings.ownProcessGroup;
    rlimit fileSize{};
    // Soft and hard limit are the same, so the child cannot lift its soft limit again afterwards.
    if (settings.fileSizeLimit) fileSize = {*settings.fileSizeLimit, *settings.fileSizeLimit};
    auto report = FileDescriptor::pipe();
    // Taken before the fork so that the child can compare it with getppid(). The parent-death
    // signal covers only a death after prctl, and a changed parent id reveals an earlier one.
    const pid_t parent = ::getpid();
    int childEnds[3];
    for (int fd = 0; fd < 3; ++fd) childEnds[fd] = streams[fd].childEnd.get();
    const pid_t pid = ::fork();
    if (pid < 0) throw PosixError(std::string("Could not start ") + path, errno);
    if (pid == 0) {
        if (settings.endsWithParent) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127); // the parent ended before prctl
        }
        if (ownProcessGroup) ::setpgid(0, 0);
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        // The loop also passes numbers whose action cannot be changed, such as SIGKILL; those
        // calls fail and are ignored.
        for (int number = 1; number < NSIG; ++number) ::sigaction(number, &action, nullptr);
        if (settings.fileSizeLimit) {
            // Exec resets handled signals to their default but keeps ignored ones ignored, so this
            // setting reaches the new program. It must come after the loop above, which would
            // otherwise undo it.
            action.sa_handler = SIG_IGN;
            ::sigaction(SIGXFSZ, &action, nullptr);
            ::setrlimit(RLIMIT_FSIZE, &fileSize);
        }
        // The mask is emptied only after the actions were reset, so a signal held back until now
        // meets the default action and not a handler copied from this process.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int fd = 0; fd < 3; ++fd) {
            if (childEnds[fd] >= 0) ::dup2(childEnds[fd], fd);
        }
        // Marked, not closed: the report pipe must stay open until exec.
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execve(path, argv, envp);
        // Execve returns only on failure. Its errno is saved at once and sent as one int, which
        // the reading side turns into the exception.
        const int error = errno;
        [[maybe_unused]] const auto written = ::write(report.writeEnd.get(), &error, sizeof error);
        ::_exit(127);
    }
    // Set from both sides so that the group exists before either goes on.
    if (ownProcessGroup) ::setpgid(pid, pid);
    // This process must drop its own copy of the write end first. Otherwise the read below would
    // never see the end of the pipe after a successful exec, and would wait forever.
    report.writeEnd.reset();
    int error = 0;
    ssize_t count = 0;
    while ((count = ::read(report.readEnd.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // A whole int means that exec failed, and its value is the child's errno. A count of 0 means
    // that the write end closed without a message, as a successful exec does. The failed child is
    // reaped here because no ChildProcess will exist to do it.
    if (count == sizeof error) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw PosixError(std::string("Could not start ") + path, error);
    }
    return pid;
}

// Writes without dying of SIGPIPE when the child closed its input: the
// signal is blocked on this thread for the write and a pending one taken.
ssize_t writeIgnoringPipeSignal(int fd, std::string_view bytes) {
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t count = ::write(fd, bytes.data(), bytes.size());
    // Saved because the calls below may change errno, while transfer() looks at it to tell a full
    // pipe from a closed one.
    const int error = errno;
    if (count < 0 && error == EPIPE) {
        // The zero timeout makes sigtimedwait take the pending SIGPIPE without waiting. It has to
        // be taken before the old mask returns, or it would be delivered at that moment.
        const timespec none{};
        ::sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return count;
}

// Keeps the last keep bytes. With 6 bytes held, 5 new ones and keep at 8, the text grows to 11 and
// loses its first 3.
void appendKeepingEnd(std::string& text, const char* bytes, std::size_t count, std::size_t keep) {
    text.append(bytes, count);
    if (text.size() > keep) text.erase(0, text.size() - keep);
}

} // namespace

// An exit with status 3 gives {exited, 3}, a death by SIGKILL {signalled, 9}. Any other wait
// status falls through to unknown with value -1.
ProcessStatus ProcessStatus::fromWaitStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return {Kind::exited, WEXITSTATUS(waitStatus)};
    if (WIFSIGNALED(waitStatus)) return {Kind::signalled, WTERMSIG(waitStatus)};
    return {};
}

ChildProcess ChildProcess::spawn(const SpawnOptions& options) {
    if (options.arguments.empty()) throw PosixError("Could not start a program without arguments", EINVAL);
    const std::string path = (options.executable.empty() ? options.arguments[0] : options.executable.string());
    std::vector<std::string> arguments = options.arguments;
    std::vector<std::string> environment;
    if (options.environment) environment = *options.environment;
    // argv and envp point into the local copies above, which live until this function returns and
    // so outlast the start of the child.
    auto argv = pointersTo(arguments);
    auto envp = pointersTo(environment);
    char** childEnvironment = options.environment ? envp.data() : environ;

    // Input is given -1 as its file, so ChildStream::file throws EBADF there. The child's ends
    // stay in this array and go away with it on return; if this process kept the write end of an
    // output pipe, reading would never reach the end of the stream.
    StreamEnds streams[3] = {prepare(options.input, true, -1), prepare(options.output, false, options.outputFile),
                             prepare(options.error, false, options.errorFile)};
    const ChildSettings settings{options.ownProcessGroup, options.endsWithParent, options.fileSizeLimit};
    // The test is whether a limit is set, not its value, so a limit of 0 also takes the fork path.
    const pid_t pid = options.endsWithParent || options.fileSizeLimit
                          ? spawnWithFork(path.c_str(), streams, settings, argv.data(), childEnvironment)
                          : spawnWithPosixSpawn(path.c_str(), streams, settings, argv.data(), childEnvironment);
    return ChildProcess(pid, std::move(streams[0].ourEnd), std::move(streams[1].ourEnd),
                        std::move(streams[2].ourEnd));
}

// The temporary ChildProcess lives until finish() returns; if finish() throws, its destructor
// kills and reaps the child.
RunResult ChildProcess::run(const SpawnOptions& options, const RunLimits& limits, std::string input) {
    return spawn(options).finish(limits, std::move(input));
}

// Entries whose name is in variables are left out and then added with the new value. With LANG
// mapped to "de", the entry "LANG=C" is dropped and "LANG=de" appended. An entry without "=" is
// compared as a whole.
std::vector<std::string> ChildProcess::environmentWith(const std::map<std::string, std::string>& variables) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        if (variables.count(text.substr(0, text.find('='))) == 0) result.push_back(text);
    }
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

ChildProcess::ChildProcess(pid_t pid, FileDescriptor input, FileDescriptor output, FileDescriptor error)
    : pid_(pid), input_(std::move(input)), output_(std::move(output)), error_(std::move(error)) {
    // Not reaped yet, so the id is still this child's.
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // On failure the handle stays empty, and signal() and waitForExit() fall back to the process
    // id.
    if (handle >= 0) processHandle_ = FileDescriptor(handle); // close-on-exec already
}

// The source is left with pid_ -1, so its destructor does not kill the child that now belongs to
// this object.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), processHandle_(std::move(other.processHandle_)), status_(other.status_),
      input_(std::move(other.input_)), output_(std::move(other.output_)), error_(std::move(other.error_)),
      outputText_(std::move(other.outputText_)), errorText_(std::move(other.errorText_)) {}

// The kill comes first because wait() blocks until the child ends.
ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        signal(SIGKILL);
        wait();
    }
}

// With pid_ at -1 the destructor, signal() and signalGroup() do nothing, and wait() returns an
// unknown status without waiting.
pid_t ChildProcess::release() { return std::exchange(pid_, -1); }

void ChildProcess::signal(int signal) const {
    if (pid_ <= 0 || status_) return;
    if (processHandle_) {
        ::syscall(SYS_pidfd_send_signal, processHandle_.get(), signal, nullptr, 0);
    } else {
        ::kill(pid_, signal);
    }
}

void ChildProcess::signalGroup(int signal) const {
    // A negative id addresses the whole group, so this needs a child started with ownProcessGroup.
    if (pid_ > 0 && !status_) ::kill(-pid_, signal);
}

bool ChildProcess::waitForExit(Clock::time_point deadline) const {
    if (pid_ <= 0 || status_) return true;
    while (true) {
        siginfo_t info{};
        // WNOWAIT leaves an ended child unreaped, so its status remains for tryWait() or wait().
        // With WNOHANG and a child still running the call succeeds too, but si_pid stays 0 from
        // the initialization above.
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
            if (errno == EINTR) continue;
            return true; // reaped elsewhere
        }
        if (info.si_pid == pid_) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // The pidfd turns readable when the child ends; without one, look again shortly.
        if (processHandle_) {
            // The remaining time was rounded down to whole milliseconds, so one is added to keep
            // from waking early: 5.7 ms left becomes a wait of 6. The cap keeps the value within
            // an int, and the loop simply polls again.
            pollfd handle{processHandle_.get(), POLLIN, 0};
            ::poll(&handle, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
        } else {
            ::poll(nullptr, 0, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 10)));
        }
    }
}

// Ids of 0 and below are refused because kill() would take them as process groups, or -1 as every
// process it may signal.
bool sendSignal(pid_t process, int signal) { return process > 0 && ::kill(process, signal) == 0; }

pid_t ChildProcess::spawnDetached(const SpawnOptions& options) {
    // release() must run before the temporary ChildProcess ends, or its destructor would kill the
    // child. The pipe ends stay with that temporary, so none of them outlives this statement.
    const pid_t child = spawn(options).release();
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return child;
}

std::optional<ProcessStatus> ChildProcess::tryWait() {
    if (status_ || pid_ <= 0) return status_;
    int waitStatus = 0;
    pid_t result = 0;
    while ((result = ::waitpid(pid_, &waitStatus, WNOHANG)) < 0 && errno == EINTR) {
    }
    // A result of 0 means the child still runs; status_ then stays empty and the caller may ask
    // again.
    if (result == pid_) status_ = ProcessStatus::fromWaitStatus(waitStatus);
    if (result < 0) status_ = ProcessStatus{}; // reaped by someone else
    return status_;
}

ProcessStatus ChildProcess::wait() {
    // A known status is returned without another waitpid, since the id may already name a
    // different process.
    if (status_ || pid_ <= 0) return status_.value_or(ProcessStatus{});
    int waitStatus = 0;
    pid_t result = 0;
    while ((result = ::waitpid(pid_, &waitStatus, 0)) < 0 && errno == EINTR) {
    }
    status_ = result == pid_ ? ProcessStatus::fromWaitStatus(waitStatus) : ProcessStatus{};
    return *status_;
}

bool ChildProcess::transfer(std::chrono::milliseconds timeout, const RunLimits& limits, std::string_view* input,
                            bool& outputTooLarge) {
    const int inputFd = input ? input_.get() : -1;
    // Poll skips entries with a negative descriptor, so closed streams keep their place and the
    // indexes stay fixed.
    pollfd fds[3] = {{output_.get(), POLLIN, 0}, {error_.get(), POLLIN, 0}, {inputFd, POLLOUT, 0}};
    // With nothing to poll this only sleeps, which keeps the loop in finish() from spinning until
    // the child exits.
    if (!output_ && !error_ && inputFd < 0) {
        ::poll(nullptr, 0, static_cast<int>(timeout.count()));
        return true;
    }
    if (::poll(fds, 3, static_cast<int>(timeout.count())) < 0) return errno == EINTR;
    char chunk[65536];
    for (int index = 0; index < 2; ++index) {
        FileDescriptor& fd = index == 0 ? output_ : error_;
        // Any event counts, not only POLLIN: a hang-up without data must also lead to a read,
        // whose 0 closes the stream below.
        if (!fd || fds[index].revents == 0) continue;
        const ssize_t count = ::read(fd.get(), chunk, sizeof chunk);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (count <= 0) {
            fd.reset();
            continue;
        }
        const auto size = static_cast<std::size_t>(count);
        if (index == 1) {
            appendKeepingEnd(errorText_, chunk, size, limits.errorKept);
        } else if (!outputTooLarge) {
            // Text already held counts too: with 60000 bytes held, 8000 read and a limit of 65536,
            // everything is dropped. Later output is still read but discarded, so the pipe can
            // reach its end.
            if (outputText_.size() + size > limits.outputLimit) {
                outputTooLarge = true;
                outputText_.clear();
                outputText_.shrink_to_fit();
                signal(SIGKILL);
            } else {
                outputText_.append(chunk, size);
            }
        }
    }
    if (inputFd >= 0 && fds[2].revents != 0) {
        const ssize_t count = input->empty() ? 0 : writeIgnoringPipeSignal(inputFd, *input);
        // A write may take only part: of 200000 bytes pending with 65536 accepted, 134464 remain
        // for the next round. Once nothing is left the pipe is closed, which is how the child
        // learns that its input ended.
        if (count > 0) input->remove_prefix(static_cast<std::size_t>(count));
        if (input->empty() || (count < 0 && errno != EAGAIN && errno != EINTR)) input_.reset();
    }
    return true;
}

void ChildProcess::readUntil(Clock::time_point deadline, const std::function<bool()>& until) {
    bool outputTooLarge = false;
    const RunLimits unlimited;
    while (output_ || error_) {
        // Asked before the deadline is checked, so text that was read earlier satisfies the caller
        // even with no time left. The slices of at most 100 ms below have it asked again
        // regularly.
        if (until && until()) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return;
        // The input pipe stays the caller's here.
        if (!transfer(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(100)), unlimited, nullptr,
                      outputTooLarge)) {
            return;
        }
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds bound) {
    readUntil(Clock::now() + bound, [&] { return outputText_.find('\n') != std::string::npos; });
    const auto newline = outputText_.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    // From "ab\ncd" this returns "ab" and leaves "cd" for the next call. A last piece without a
    // newline is not returned; it stays in outputText_.
    std::string line = outputText_.substr(0, newline);
    outputText_.erase(0, newline + 1);
    return line;
}

RunResult ChildProcess::finish(const RunLimits& limits, std::string input) {
    using std::chrono::milliseconds;
    RunResult result;
    std::string_view pending = input;
    if (pending.empty()) input_.reset(); // the child reads the end of its input at once
    // A blocking write could wait for a child that is itself waiting for its output to be read,
    // and neither would go on.
    if (input_) ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);

    const auto start = Clock::now();
    std::optional<Clock::time_point> killDeadline;
    if (limits.timeLimit) killDeadline = start + *limits.timeLimit;
    bool terminated = false;
    std::optional<Clock::time_point> exitedAt;
    if (status_) exitedAt = start;
    while (true) {
        const auto now = Clock::now();
        // With a limit of 5 s and a grace of 2 s, SIGTERM goes out at 5 s and the deadline moves
        // to 7 s, when SIGKILL follows and the deadline is cleared. Without a grace SIGKILL is
        // sent at 5 s. A child already killed for its output is not reported as timed out.
        if (!status_ && killDeadline && now >= *killDeadline) {
            result.timedOut = result.timedOut || !result.outputTooLarge;
            if (!terminated && limits.terminationGrace.count() > 0) {
                signal(SIGTERM);
                killDeadline = now + limits.terminationGrace;
            } else {
                signal(SIGKILL);
                killDeadline.reset();
            }
            terminated = true;
        }
        if (!status_ && tryWait()) exitedAt = now;
        // If the child exits at 3 s but another process holds its output open, a linger of 1000 ms
        // ends the loop shortly after 4 s; with both pipes closed it ends at once.
        const bool pipesOpen = output_ || error_;
        // A process the child started and that keeps the pipes open does
        // not hold the result up for long after the child itself exited.
        if (status_ && (!pipesOpen || now - exitedAt.value_or(now) > limits.lingerAfterExit)) break;
        milliseconds timeout(50);
        if (!status_ && killDeadline) {
            // The added millisecond makes up for rounding down: 12.7 ms left gives a timeout of
            // 13. The upper bound of 50 ms limits how late tryWait() notices an exit that no pipe
            // announces.
            const auto untilDeadline = std::chrono::duration_cast<milliseconds>(*killDeadline - now) + milliseconds(1);
            timeout = std::clamp(untilDeadline, milliseconds(1), milliseconds(50));
        }
        if (!transfer(timeout, limits, &pending, result.outputTooLarge)) break;
    }
    input_.reset();
    output_.reset();
    error_.reset();
    if (!status_) {
        // Only reached when polling failed: end the child and reap it.
        signal(SIGKILL);
        wait();
    }
    result.status = *status_;
    result.output = std::move(outputText_);
    result.error = std::move(errorText_);
    return result;
}

} // namespace platform::posix
