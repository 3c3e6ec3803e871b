#include "WexIMD/Source/Runner/IMDServerRunner.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Runner/IMDSecurity.hpp"
#include "WexIMD/Source/Runner/LineReader.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include "WexBase/UnfairLock.hpp"


#include <fmt/format.h>

#include <algorithm>
#include <csignal>
#include <array>
#include <cctype>
#include <cstring>
#include <utility>

namespace WexIMD {

namespace {

namespace fs = std::filesystem;
using platform::posix::ChildProcess;
using platform::posix::ProcessStatus;
using platform::posix::RunLimits;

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

// Starts the server with its standard output and standard error in pipes
// and no standard input; the program name selects the server.
std::optional<ChildProcess> spawnServer(const fs::path& executable, const std::string& serverName,
                                        const std::vector<std::string>& arguments, IMDError* errorOut) {
    platform::posix::SpawnOptions options;
    options.executable = executable;
    options.arguments = {serverName};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    try {
        return ChildProcess::spawn(options);
    } catch (const platform::posix::PosixError& error) {
        *errorOut = IMDErrorCreateWithMessage(
            fmt::format("Failed to launch server {}: {}", serverName, std::strerror(error.code())), error.code());
        return std::nullopt;
    }
}

// The exit status, or the signal for a death by signal (-1 when unknown).
std::int32_t terminationStatus(const ProcessStatus& status) { return status.value; }

std::chrono::milliseconds defaultTimeLimit(const std::string& serverName) {
    return (serverName == kWexIMDRunnerPairing ? kPairingServerTimeout : kServerTimeout) + kTimeLimitGrace;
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
    return {platform::identity::productExecutableFolder(fs::path("services") / "server-tool")};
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

    // Standard error keeps its end; a descendant that holds the pipes open
    // does not hold the reply up for long after the server exited.
    RunLimits runLimits;
    runLimits.timeLimit = limits.timeLimit.value_or(defaultTimeLimit(serverName));
    runLimits.terminationGrace = limits.terminationGrace;
    runLimits.outputLimit = limits.outputLimit;
    runLimits.errorKept = kStandardErrorKept;
    runLimits.lingerAfterExit = std::chrono::seconds(1);
    const auto outcome = server->finish(runLimits);
    const std::int32_t status = terminationStatus(outcome.status);
    const std::string standardError = IMDServerErrorTail(outcome.error, kStandardErrorLines);
    if (standardErrorOut != nullptr) *standardErrorOut = standardError;
    if (exitStatusOut != nullptr) *exitStatusOut = status;

    if (outcome.outputTooLarge) {
        return IMDClientErrorResponse(IMDErrorCreateWithMessage(
            fmt::format("Server {} wrote a reply larger than {} bytes and was ended", serverName, limits.outputLimit),
            status));
    }
    if (outcome.timedOut) {
        auto parsed = parseReplyDictionary(outcome.output);
        if (parsed) return *parsed;
        return IMDClientErrorResponse(IMDErrorCreateWithMessage(
            fmt::format("Server {} did not finish in time and was ended", serverName), status));
    }
    return IMDParseServerBinaryResponseData(serverName, &outcome.output, standardError, status);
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
                              "been modified by you or any other apps on this computer. Please contact support if you "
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
    std::function<void(const std::optional<IMDError>& error)> terminationHandler, std::stop_token stop) {
    IMDError error;
    const auto executable = IMDValidateServerExecutable(serverName, bundle, &error);
    if (!executable) return error;
    auto spawned = spawnServer(*executable, serverName, arguments, &error);
    if (!spawned) return error;

    // What the run shares between the reader, the callback queue and the wait.
    struct Stream {
        explicit Stream(ChildProcess spawned)
            : server(std::move(spawned)), serverID(server.pid()), output(std::move(server.output())) {}

        ChildProcess server;
        // For the stop request, which must not touch `server` while the wait reaps it.
        const pid_t serverID;
        platform::posix::FileDescriptor output; // read by the line reader
        LineReader reader;
        WexBase::UnfairLock mutex;
        // Output that is not an event line: the start of an error reply.
        std::string replyText WEX_GUARDED_BY(mutex);
        bool inReply WEX_GUARDED_BY(mutex) = false;
        bool linesEnded WEX_GUARDED_BY(mutex) = false;
        std::optional<std::int32_t> status WEX_GUARDED_BY(mutex);
        std::function<void(const std::optional<IMDError>&)> terminationHandler WEX_GUARDED_BY(mutex);
        std::optional<std::stop_callback<std::function<void()>>> onStop;

        ~Stream() { reader.stopReadingLines(); }
    };
    auto stream = std::make_shared<Stream>(std::move(*spawned));
    {
        WexBase::UnfairLockGuard lock(stream->mutex);
        stream->terminationHandler = std::move(terminationHandler);
    }
    // The id is the server's until the wait has reaped it: the status is set
    // under the lock right after.
    stream->onStop.emplace(std::move(stop), std::function<void()>([weak = std::weak_ptr<Stream>(stream)] {
                               const auto stream = weak.lock();
                               if (!stream) return;
                               WexBase::UnfairLockGuard lock(stream->mutex);
                               if (!stream->status) platform::posix::sendSignal(stream->serverID, SIGTERM);
                           }));

    // Runs on the callback queue once the server has exited and its last line
    // was delivered, whichever comes last.
    auto finishIfDone = [serverName](const std::shared_ptr<Stream>& stream) {
        std::optional<IMDError> error;
        std::function<void(const std::optional<IMDError>&)> handler;
        {
            WexBase::UnfairLockGuard lock(stream->mutex);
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
            handler = std::exchange(stream->terminationHandler, nullptr);
        }
        handler(error);
    };

    stream->reader.startReadingLines(
        stream->output.get(), callbackQueue,
        [weak = std::weak_ptr<Stream>(stream), lineHandler = std::move(lineHandler)](const std::string& line, bool*) {
            auto stream = weak.lock();
            if (!stream) return;
            {
                // A failing server prints its error reply here; it is kept for
                // the termination error instead of being passed on as events.
                WexBase::UnfairLockGuard lock(stream->mutex);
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
                WexBase::UnfairLockGuard lock(stream->mutex);
                stream->linesEnded = true;
            }
            finishIfDone(stream);
        });

    waitQueue.async([stream, waitQueue, callbackQueue, finishIfDone] {
        // Standard error is drained all the time; nothing of it is kept.
        RunLimits limits;
        limits.errorKept = 0;
        limits.lingerAfterExit = std::chrono::milliseconds(0);
        const ProcessStatus status = stream->server.finish(limits).status;
        {
            WexBase::UnfairLockGuard lock(stream->mutex);
            // A server reaped elsewhere counts as one that succeeded.
            stream->status = status.kind == ProcessStatus::Kind::unknown ? 0 : terminationStatus(status);
        }
        callbackQueue.async([stream, finishIfDone] { finishIfDone(stream); });
        // A descendant that keeps standard output open does not hold the end
        // up: the reader is stopped shortly after the server's exit.
        waitQueue.asyncAfter(std::chrono::seconds(2), [stream] { stream->reader.stopReadingLines(); });
    });
    return std::nullopt;
}

} // namespace WexIMD
