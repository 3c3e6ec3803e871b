#pragma once

// Running the mobile-device servers: finding and checking a server executable,
// running it with its arguments, collecting what it prints and turning that
// into a reply dictionary, whatever happened; and running the connection-events
// server, whose standard output is streamed line by line.
//
//   auto reply = IMDInvokeServer(kWexIMDRunnerBattery, IMDServerBundle::main(), {udid, "1"},
//                                &standardError, &exitStatus);
//
// A server is spawned with an argument vector (never a shell); its standard
// output and standard error are drained while it runs, so a server that writes
// much never stalls. A server that outlives its own time-out plus a grace
// period is sent SIGTERM, then SIGKILL.

#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <stop_token>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace WexIMD {

// The folder that holds the server tool under the server program names.
struct IMDServerBundle {
    std::filesystem::path directory;

    // This installation's folder: the build tree's server-tool folder when the
    // running executable lies in the build tree, else <prefix>/libexec/wexlo.
    static IMDServerBundle main();

    // The path of the server executable named serverName; nullopt unless the
    // name is one of the nine server program names.
    std::optional<std::filesystem::path> auxiliaryExecutable(const std::string& serverName) const;
};

// Whether serverName is one of the nine server program names.
bool IMDIsServerName(const std::string& serverName);

// Limits of one server run.
struct IMDServerRunLimits {
    // How long the server may run before it is ended; by default its own
    // time-out (10 s, 20 s for pairing) plus a grace period.
    std::optional<std::chrono::milliseconds> timeLimit;
    // The time between SIGTERM and SIGKILL.
    std::chrono::milliseconds terminationGrace{2000};
    // The largest reply accepted; a server that writes more is ended.
    std::size_t outputLimit = 64 * 1024 * 1024;
};

// The server's executable when it exists and may be run
// (IMDSecurityCheckServiceCanInvokeBinary); otherwise nullopt with *errorOut
// set: code 1 and "Server executable not found for \"<name>\"" for an unknown
// name or a missing file, the check's error for a refused executable.
std::optional<std::filesystem::path> IMDValidateServerExecutable(const std::string& serverName,
                                                                 const IMDServerBundle& bundle, IMDError* errorOut);

// Runs the server and waits for it; never fails: every failure is an error
// reply. standardErrorOut receives the end of what the server wrote to
// standard error (its last lines, identifiers shortened); exitStatusOut its
// exit status, or the signal that ended it. Neither is set when the server
// could not be started.
IMDValue::Dictionary IMDInvokeServer(const std::string& serverName, const IMDServerBundle& bundle,
                                     const std::vector<std::string>& arguments, std::string* standardErrorOut,
                                     std::int32_t* exitStatusOut, const IMDServerRunLimits& limits = {});

// The reply of a finished server: its output when that parses as a property
// list dictionary, whatever the exit status; otherwise an error reply whose
// code is the exit status, with the message the status selects (111, 123,
// 137) or the end of standard error.
IMDValue::Dictionary IMDParseServerBinaryResponseData(const std::string& serverName, const std::string* outputData,
                                                      const std::string& standardError, std::int32_t exitStatus);

// Starts a long-running server (the events server) and returns at once:
// nullopt once it runs, else the error that prevented the start. Each line of
// its standard output reaches lineHandler on callbackQueue; when it has
// exited, terminationHandler runs once on callbackQueue, after the last line,
// with nullopt for exit status 0 or the error otherwise (the error reply the
// server printed, when it printed one; such a reply is not passed on as
// lines). The wait runs on waitQueue. A stop request sends the server
// SIGTERM; its end then reaches terminationHandler as any other end.
std::optional<IMDError> IMDInvokeStreamingServer(
    const std::string& serverName, const IMDServerBundle& bundle, const std::vector<std::string>& arguments,
    const platform::dispatch::DispatchQueue& waitQueue, const platform::dispatch::DispatchQueue& callbackQueue,
    std::function<void(const std::string& line)> lineHandler,
    std::function<void(const std::optional<IMDError>& error)> terminationHandler, std::stop_token stop = {});

// The last lineCount lines of text (a trailing newline does not count as a
// line), with device identifiers (long runs of hexadecimal digits and dashes)
// cut to their last 16 characters. For standard-error text that reaches
// callers and logs.
std::string IMDServerErrorTail(const std::string& text, std::size_t lineCount);

} // namespace WexIMD
