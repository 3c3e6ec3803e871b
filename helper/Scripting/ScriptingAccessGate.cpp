/*
 * Asks the delegate about each scripting event, then either runs the call or fills in the refusal.
 */
#include "helper/Scripting/ScriptingAccessGate.hpp"

namespace WexloHelper {

const std::string& ScriptingAccessGate::fallbackRefusal() {
    static const std::string text = "Wexlo scripting support is disabled. Enable it in Wexlo Settings to allow scripts "
                                    "to access device information.";
    return text;
}

void ScriptingAccessGate::handle(const ScriptingEvent& event, ScriptingReply& reply,
                                 const std::function<void()>& run) const {
    std::optional<std::string> error;
    // The lock holds the delegate until this function returns, so it stays alive through both the
    // check and run().
    const auto delegate = delegate_.lock();
    if (delegate && delegate->isScriptExecutionAuthorized(event, error)) return run();
    reply.errorNumber = refusedErrorNumber;
    reply.errorString = error.value_or(fallbackRefusal());
}

} // namespace WexloHelper
