#pragma once

// Running a device action for a script command that answers later, and
// reading main-thread state from a command.
//
// GUARANTEES (runSuspended)
// - The command is suspended and its entry point returns at once; the
//   operation starts on the main queue one turn later, with a completion.
// - The first completion, from any thread, is turned into its script record
//   and resumes the command on the main queue; later ones are ignored.
// - An operation that has not completed after operationTimeout (130 s, on
//   the main queue's clock: past every client's deadline) answers failed
//   with "The operation timed out.", so no command or bus reply stays
//   pending for ever.
//
//   runSuspended(command, [client](auto completion) { client->disconnect(..., completion); }, targetID);

#include "helper/Scripting/ScriptCommandContext.hpp"
#include "helper/Scripting/ScriptOperationResult.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace WexloHelper {

using ScriptOperationCompletion = std::function<void(const ScriptOperationResult&)>;
using ScriptOperation = std::function<void(ScriptOperationCompletion completion)>;

inline constexpr std::chrono::seconds operationTimeout{130};
inline constexpr const char* operationTimedOutReason = "The operation timed out.";

// targetID: what the time-out's record names.
void runSuspended(ScriptCommandContext& command, ScriptOperation operation,
                  std::optional<std::string> targetID = std::nullopt);

// Runs work that reads main-thread state: at once on the main queue, else
// there while the caller waits. Main-queue code must never wait on a worker
// that calls this, or neither could go on.
template <class F>
auto onMainThread(F&& work) {
    return platform::dispatch::waitOnMain(std::forward<F>(work), platform::dispatch::WhenOnMain::runInline);
}

} // namespace WexloHelper
