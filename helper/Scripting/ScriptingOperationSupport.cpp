/*
 * Runs an operation for a suspended command and lets its completion race a time-out, both going
 * through one completion so that a single answer resumes the command.
 */
#include "helper/Scripting/ScriptingOperationSupport.hpp"

#include <atomic>
#include <memory>

namespace WexloHelper {

using platform::dispatch::mainQueue;

void runSuspended(ScriptCommandContext& command, ScriptOperation operation, std::optional<std::string> targetID) {
    struct Pending {
        std::atomic<bool> completed{false};
        ScriptCommandContext::Resume resume;
        platform::dispatch::WorkItem timeout{[] {}};
    };
    const auto pending = std::make_shared<Pending>();
    pending->resume = command.suspend();
    const auto main = mainQueue();
    ScriptOperationCompletion completion = [pending, main](const ScriptOperationResult& result) {
        // The exchange lets one caller through, whichever thread it is on: if the operation
        // completes at 129 s, the time-out finds the flag set and does nothing.
        if (pending->completed.exchange(true)) return;
        // The time-out's work holds this completion: cancelling and letting go
        // of it ends that cycle.
        pending->timeout.cancel();
        pending->timeout = platform::dispatch::WorkItem([] {});
        main.async([pending, result] { pending->resume(result.asScriptRecord()); });
    };
    pending->timeout = main.asyncAfter(operationTimeout, [completion, targetID] {
        completion({.outcome = ScriptOperationResult::Outcome::failed,
                    .targetID = targetID,
                    .reason = std::string(operationTimedOutReason)});
    });
    // Queued last, so the time-out is already stored in pending when the operation can first
    // complete and cancel it.
    main.async([operation = std::move(operation), completion] { operation(completion); });
}

} // namespace WexloHelper
