/*
 * Keeps a command's arguments and sends its answer through one shared, one-shot object. Both
 * finish() and the resume from suspend() go through that object.
 */
#include "helper/Scripting/ScriptCommandContext.hpp"

#include <atomic>

namespace WexloHelper {

// Shared by the command and its resume: answers once.
struct ScriptCommandContext::Answer {
    explicit Answer(Responder responder) : responder(std::move(responder)) {}
    void operator()(ScriptCommandAnswer answer) {
        // exchange returns the old value, so of two racing calls just one sees false. The flag is
        // set before the responder runs, which also drops a call made from inside it.
        if (answered.exchange(true)) return;
        responder(std::move(answer));
    }
    Responder responder;
    std::atomic<bool> answered{false};
};

ScriptCommandContext::ScriptCommandContext(ScriptValue directParameter, std::map<std::string, ScriptValue> arguments,
                                           Responder responder)
    : directParameter_(std::move(directParameter)),
      arguments_(std::move(arguments)),
      answer_(std::make_shared<Answer>(std::move(responder))) {}

ScriptValue ScriptCommandContext::evaluatedArgument(const std::string& name) const {
    const auto found = arguments_.find(name);
    return found == arguments_.end() ? ScriptValue() : found->second;
}

ScriptCommandContext::Resume ScriptCommandContext::suspend() {
    suspended_ = true;
    // Captures the shared answer and not this, so the resume may outlive the context.
    return [answer = answer_](platform::xpc::XPCObject result) { (*answer)({.result = std::move(result)}); };
}

void ScriptCommandContext::finish(std::optional<platform::xpc::XPCObject> result) {
    if (suspended_) return;
    if (error_) {
        (*answer_)({.error = error_});
    } else {
        (*answer_)({.result = std::move(result)});
    }
}

} // namespace WexloHelper
