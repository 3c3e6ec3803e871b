#include "WexIMD/Source/Runner/IMDServerRunner.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Runner/IMDSecurity.hpp"
#include "WexIMD/Source/Runner/LineReader.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "platform/identity/ExecutableIdentity.hpp"

#include "wexlo/BuildSettings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace WexIMD {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 9> kServerNames = {
    kWexIMDRunnerList,    kWexIMDRunnerInfo,      kWexIMDRunnerConfig,
    kWexIMDRunnerBattery, kWexIMDRunnerCompanion, kWexIMDRunnerCompanionBattery,
    kWexIMDRunnerWallpaper, kWexIMDRunnerPairing, kWexIMDRunnerEvents};

// The servers' own time-outs, and the time given beyond them.
constexpr std::chrono::seconds kServerTimeout{10};
constexpr std::chrono::seconds kPairingServerTimeout{20};
constexpr std::chrono::seconds kTimeLimitGrace{5};
// How much of standard error is kept while a server runs (its end).
constexpr std::size_t kStandardErrorKept = 64 * 1024;
// Lines of standard error in an error message.
constexpr std::size_t kStandardErrorLines = 10;

constexpr int kExitUnreadableServerName = 111;
constexpr int kExitInvalidServerName = 123;
constexpr int kExitCodeSigningIssue = 137;

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// A started server with the read ends of its output pipes.
struct SpawnedServer {
    pid_t pid = -1;
    int output = -1;
    int error = -1;
};

std::optional<SpawnedServer> spawnServer(const fs::path& executable, const std::string& serverName,
                                         const std::vector<std::string>& arguments, IMDError* errorOut) {
    int outputPipe[2] = {-1, -1};
    int errorPipe[2] = {-1, -1};
    auto fail = [&](int code) {
        for (int* fd : {&outputPipe[0], &outputPipe[1], &errorPipe[0], &errorPipe[1]}) closeIfOpen(*fd);
        *errorOut = IMDErrorCreateWithMessage(
            fmt::format("Failed to launch server {}: {}", serverName, std::strerror(code)), code);
        return std::nullopt;
    };
    if (pipe2(outputPipe, O_CLOEXEC) != 0 || pipe2(errorPipe, O_CLOEXEC) != 0) return fail(errno);

    // The program name selects the server; the arguments follow it.
    std::vector<std::string> argv{serverName};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> argvPointers;
    for (auto& argument : argv) argvPointers.push_back(argument.data());
    argvPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argvPointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) return fail(status);
    closeIfOpen(outputPipe[1]);
    closeIfOpen(errorPipe[1]);
    return SpawnedServer{pid, outputPipe[0], errorPipe[0]};
}

// The exit status of a wait status; the signal for a death by signal.
std::int32_t terminationStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus)) return WTERMSIG(waitStatus);
    return -1;
}

std::chrono::milliseconds defaultTimeLimit(const std::string& serverName) {
    return (serverName == kWexIMDRunnerPairing ? kPairingServerTimeout : kServerTimeout) + kTimeLimitGrace;
}

// Appends to text and keeps only its last `keep` bytes.
void appendKeepingEnd(std::string& text, const char* bytes, std::size_t count, std::size_t keep) {
    text.append(bytes, count);
    if (text.size() > keep) text.erase(0, text.size() - keep);
}

// What came of one server run.
struct RunOutcome {
    std::string output;
    std::string standardError;
    std::int32_t status = -1;
    bool timedOut = false;
    bool outputTooLarge = false;
};

// Drains both pipes until the server has exited and the pipes ended; ends the
// server when it overruns the time limit or writes more than the limit.
RunOutcome waitForServer(SpawnedServer& server, const IMDServerRunLimits& limits, std::chrono::milliseconds timeLimit) {
    RunOutcome outcome;
    outcome.output.reserve(1496);
    const auto start = Clock::now();
    auto killDeadline = start + timeLimit;
    int signalSent = 0;
    bool exited = false;
    std::optional<Clock::time_point> exitedAt;
    char chunk[65536];

    auto endServer = [&](int signal) {
        if (!exited && signalSent != SIGKILL) {
            kill(server.pid, signal);
            signalSent = signal;
        }
    };

    while (true) {
        const auto now = Clock::now();
        if (!exited && now >= killDeadline) {
            outcome.timedOut = outcome.timedOut || !outcome.outputTooLarge;
            if (signalSent == 0) {
                endServer(SIGTERM);
                killDeadline = now + limits.terminationGrace;
            } else {
                endServer(SIGKILL);
                killDeadline = now + std::chrono::hours(1);
            }
        }
        if (!exited) {
            int waitStatus = 0;
            const pid_t result = waitpid(server.pid, &waitStatus, WNOHANG);
            if (result == server.pid) {
                exited = true;
                exitedAt = now;
                outcome.status = terminationStatus(waitStatus);
            }
        }
        const bool pipesOpen = server.output >= 0 || server.error >= 0;
        // A descendant that keeps the pipes open does not hold the reply up
        // for long after the server itself has exited.
        if (exited && (!pipesOpen || now - *exitedAt > std::chrono::seconds(1))) break;

        pollfd fds[2] = {{server.output, POLLIN, 0}, {server.error, POLLIN, 0}};
        int timeout = 50;
        if (!exited) {
            const auto untilDeadline =
                std::chrono::duration_cast<std::chrono::milliseconds>(killDeadline - now).count() + 1;
            timeout = static_cast<int>(std::clamp<long long>(untilDeadline, 1, 50));
        }
        if (!pipesOpen) {
            poll(nullptr, 0, timeout);
            continue;
        }
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
        for (int index = 0; index < 2; ++index) {
            int& fd = index == 0 ? server.output : server.error;
            if (fd < 0 || fds[index].revents == 0) continue;
            const ssize_t count = read(fd, chunk, sizeof chunk);
            if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (count <= 0) {
                closeIfOpen(fd);
                continue;
            }
            const auto size = static_cast<std::size_t>(count);
            if (index == 1) {
                appendKeepingEnd(outcome.standardError, chunk, size, kStandardErrorKept);
            } else if (!outcome.outputTooLarge) {
                if (outcome.output.size() + size > limits.outputLimit) {
                    outcome.outputTooLarge = true;
                    outcome.output.clear();
                    outcome.output.shrink_to_fit();
                    endServer(SIGKILL);
                } else {
                    outcome.output.append(chunk, size);
                }
            }
        }
    }
    closeIfOpen(server.output);
    closeIfOpen(server.error);
    if (!exited) {
        // Only reached when polling failed: end the server and reap it.
        kill(server.pid, SIGKILL);
        int waitStatus = 0;
        if (waitpid(server.pid, &waitStatus, 0) == server.pid) outcome.status = terminationStatus(waitStatus);
    }
    return outcome;
}

std::optional<IMDValue::Dictionary> parseReplyDictionary(const std::string& data) {
    if (data.empty()) return std::nullopt;
    auto parsed = IMDParsePropertyList(data.data(), data.size());
    if (!parsed || parsed->dictionaryValue() == nullptr) return std::nullopt;
    return *parsed->dictionaryValue();
}

bool isIdentifierCharacter(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == '-'; }

} // namespace

bool IMDIsServerName(const std::string& serverName) {
    return std::any_of(kServerNames.begin(), kServerNames.end(),
                       [&](const char* name) { return serverName == name; });
}

IMDServerBundle IMDServerBundle::main() {
    std::error_code error;
    const fs::path buildTree = fs::weakly_canonical(wexlo::build::binaryDirectory, error);
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error && platform::identity::pathLiesInside(self, buildTree)) return {buildTree / "services" / "server-tool"};
    return {fs::path(wexlo::build::installPrefix) / "libexec" / "wexlo"};
}

std::optional<fs::path> IMDServerBundle::auxiliaryExecutable(const std::string& serverName) const {
    // Only a name of the table picks a file: a caller's text is never joined
    // into a path as it is.
    for (const char* name : kServerNames) {
        if (serverName == name) return directory / name;
    }
    return std::nullopt;
}

std::optional<fs::path> IMDValidateServerExecutable(const std::string& serverName, const IMDServerBundle& bundle,
                                                    IMDError* errorOut) {
    const auto executable = bundle.auxiliaryExecutable(serverName);
    std::error_code error;
    if (executable && fs::is_regular_file(*executable, error)) {
        IMDError checkError;
        if (IMDSecurityCheckServiceCanInvokeBinary(*executable, bundle.directory, &checkError) == 0) return executable;
        if (errorOut != nullptr) *errorOut = checkError;
        return std::nullopt;
    }
    if (errorOut != nullptr) {
        *errorOut = IMDErrorCreateWithMessage(
            fmt::format("Server executable not found for \"{}\"", IMDServerErrorTail(serverName, 1)), 1);
    }
    return std::nullopt;
}

IMDValue::Dictionary IMDInvokeServer(const std::string& serverName, const IMDServerBundle& bundle,
                                     const std::vector<std::string>& arguments, std::string* standardErrorOut,
                                     std::int32_t* exitStatusOut, const IMDServerRunLimits& limits) {
    IMDError error;
    const auto executable = IMDValidateServerExecutable(serverName, bundle, &error);
    if (!executable) return IMDClientErrorResponse(error);
    auto server = spawnServer(*executable, serverName, arguments, &error);
    if (!server) return IMDClientErrorResponse(error);

    const auto outcome = waitForServer(*server, limits, limits.timeLimit.value_or(defaultTimeLimit(serverName)));
    const std::string standardError = IMDServerErrorTail(outcome.standardError, kStandardErrorLines);
    if (standardErrorOut != nullptr) *standardErrorOut = standardError;
    if (exitStatusOut != nullptr) *exitStatusOut = outcome.status;

    if (outcome.outputTooLarge) {
        return IMDClientErrorResponse(IMDErrorCreateWithMessage(
            fmt::format("Server {} wrote a reply larger than {} bytes and was ended", serverName, limits.outputLimit),
            outcome.status));
    }
    if (outcome.timedOut) {
        auto parsed = parseReplyDictionary(outcome.output);
        if (parsed) return *parsed;
        return IMDClientErrorResponse(IMDErrorCreateWithMessage(
            fmt::format("Server {} did not finish in time and was ended", serverName), outcome.status));
    }
    return IMDParseServerBinaryResponseData(serverName, &outcome.output, standardError, outcome.status);
}

IMDValue::Dictionary IMDParseServerBinaryResponseData(const std::string& serverName, const std::string* outputData,
                                                      const std::string& standardError, std::int32_t exitStatus) {
    if (outputData != nullptr) {
        if (auto parsed = parseReplyDictionary(*outputData)) return *parsed;
    }
    std::string message;
    switch (exitStatus) {
    case kExitUnreadableServerName:
        message = fmt::format("Server {} failed to determine its own server name. This is a serious bug that should "
                              "never occur in production (famous last words).",
                              serverName);
        break;
    case kExitInvalidServerName:
        message = fmt::format("Server name is not valid: {}. Make sure main() in imdrunner is checking for it and "
                              "that it's declared in the IMDRunner string enum.",
                              serverName);
        break;
    case kExitCodeSigningIssue:
        message = fmt::format("Server {} terminated due to a code signing issue. Please make sure the app has not "
                              "been modified by you or any other apps on your Mac. Please contact support if you "
                              "need further assistance.",
                              serverName);
        break;
    default:
        message = IMDServerErrorTail(standardError, kStandardErrorLines);
        break;
    }
    const bool blank = std::all_of(message.begin(), message.end(),
                                   [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; });
    if (blank) message = fmt::format("Server {} terminated unexpectedly with code {}", serverName, exitStatus);
    return IMDClientErrorResponse(IMDErrorCreateWithMessage(message, exitStatus));
}

std::string IMDServerErrorTail(const std::string& text, std::size_t lineCount) {
    // The start of the last lineCount lines.
    std::size_t start = 0;
    std::size_t end = text.size();
    if (end > 0 && text[end - 1] == '\n') --end;
    std::size_t lines = 0;
    for (std::size_t i = end; i > 0; --i) {
        if (text[i - 1] == '\n' && ++lines == lineCount) {
            start = i;
            break;
        }
    }
    if (lineCount == 0) start = text.size();
    std::string tail;
    tail.reserve(text.size() - start);
    constexpr std::size_t kShortLength = 16;
    for (std::size_t i = start; i < text.size();) {
        std::size_t j = i;
        std::size_t digits = 0;
        while (j < text.size() && isIdentifierCharacter(text[j])) {
            if (text[j] != '-') ++digits;
            ++j;
        }
        if (j == i) {
            tail.push_back(text[i++]);
            continue;
        }
        // A run long enough to be a device identifier keeps its end only.
        if (digits >= 20 && j - i > kShortLength) tail.append(text, j - kShortLength, kShortLength);
        else tail.append(text, i, j - i);
        i = j;
    }
    return tail;
}

std::optional<IMDError> IMDInvokeStreamingServer(
    const std::string& serverName, const IMDServerBundle& bundle, const std::vector<std::string>& arguments,
    const platform::dispatch::DispatchQueue& waitQueue, const platform::dispatch::DispatchQueue& callbackQueue,
    std::function<void(const std::string& line)> lineHandler,
    std::function<void(const std::optional<IMDError>& error)> terminationHandler) {
    IMDError error;
    const auto executable = IMDValidateServerExecutable(serverName, bundle, &error);
    if (!executable) return error;
    auto spawned = spawnServer(*executable, serverName, arguments, &error);
    if (!spawned) return error;

    // What the run shares between the reader, the callback queue and the wait.
    struct Stream {
        SpawnedServer server;
        LineReader reader;
        std::mutex mutex;
        // Output that is not an event line: the start of an error reply.
        std::string replyText;
        bool inReply = false;
        bool linesEnded = false;
        std::optional<std::int32_t> status;
        std::function<void(const std::optional<IMDError>&)> terminationHandler;

        ~Stream() {
            reader.stopReadingLines();
            closeIfOpen(server.output);
            closeIfOpen(server.error);
        }
    };
    auto stream = std::make_shared<Stream>();
    stream->server = *spawned;
    stream->terminationHandler = std::move(terminationHandler);

    // Runs on the callback queue once the server has exited and its last line
    // was delivered, whichever comes last.
    auto finishIfDone = [serverName](const std::shared_ptr<Stream>& stream) {
        std::optional<IMDError> error;
        {
            std::lock_guard lock(stream->mutex);
            if (!stream->linesEnded || !stream->status || !stream->terminationHandler) return;
            const std::int32_t status = *stream->status;
            if (status != 0) {
                auto reply = parseReplyDictionary(stream->replyText);
                if (!reply || !reply->contains(kIMDResponseErrorKey)) {
                    // Standard error has been drained by now, so the status alone
                    // tells what happened.
                    reply = IMDParseServerBinaryResponseData(serverName, nullptr, std::string(), status);
                }
                IMDError unwrapped;
                if (!IMDResponseUnwrap(IMDValue(*reply), &unwrapped)) error = unwrapped;
                else error = IMDErrorCreateWithMessage(
                    fmt::format("Server {} terminated unexpectedly with code {}", serverName, status), status);
            }
        }
        auto handler = std::exchange(stream->terminationHandler, nullptr);
        handler(error);
    };

    stream->reader.startReadingLines(
        stream->server.output, callbackQueue,
        [weak = std::weak_ptr<Stream>(stream), lineHandler = std::move(lineHandler)](const std::string& line, bool*) {
            auto stream = weak.lock();
            if (!stream) return;
            {
                // A failing server prints its error reply here; it is kept for
                // the termination error instead of being passed on as events.
                std::lock_guard lock(stream->mutex);
                if (!stream->inReply && line.rfind("<?xml", 0) == 0) stream->inReply = true;
                if (stream->inReply) {
                    if (stream->replyText.size() < kStandardErrorKept) {
                        stream->replyText += line;
                        stream->replyText += '\n';
                    }
                    return;
                }
            }
            if (lineHandler) lineHandler(line);
        },
        [weak = std::weak_ptr<Stream>(stream), finishIfDone] {
            auto stream = weak.lock();
            if (!stream) return;
            {
                std::lock_guard lock(stream->mutex);
                stream->linesEnded = true;
            }
            finishIfDone(stream);
        });

    waitQueue.async([stream, waitQueue, callbackQueue, finishIfDone] {
        // Standard error is drained all the time; nothing of it is kept.
        char chunk[4096];
        int waitStatus = 0;
        while (true) {
            if (stream->server.error >= 0) {
                pollfd fd{stream->server.error, POLLIN, 0};
                if (poll(&fd, 1, 100) > 0) {
                    const ssize_t count = read(stream->server.error, chunk, sizeof chunk);
                    if (count == 0 || (count < 0 && errno != EAGAIN && errno != EINTR)) {
                        closeIfOpen(stream->server.error);
                    }
                }
            } else {
                poll(nullptr, 0, 100);
            }
            const pid_t result = waitpid(stream->server.pid, &waitStatus, WNOHANG);
            if (result == stream->server.pid) break;
            if (result < 0 && errno != EINTR) {
                waitStatus = 0;
                break;
            }
        }
        {
            std::lock_guard lock(stream->mutex);
            stream->status = terminationStatus(waitStatus);
        }
        callbackQueue.async([stream, finishIfDone] { finishIfDone(stream); });
        // A descendant that keeps standard output open does not hold the end
        // up: the reader is stopped shortly after the server's exit.
        waitQueue.asyncAfter(std::chrono::seconds(2), [stream] { stream->reader.stopReadingLines(); });
    });
    return std::nullopt;
}

} // namespace WexIMD
