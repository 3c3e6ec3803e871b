#pragma once

// The running script command: its direct parameter and arguments by key, its
// script error (number and text), and its answer. A command either answers
// when its entry point returns (finish) or suspends itself and answers later
// through the one-shot resume that suspend() gives.
//
// GUARANTEES
// - The responder is called exactly once per command at most: by finish()
//   of a command that did not suspend, or by the first call of its resume
//   (later calls, and finish() after suspend(), do nothing).
// - A script error set on the command makes its answer that error, never a
//   result.

#include "helper/Scripting/ScriptValue.hpp"

#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace WexloHelper {

struct ScriptError {
    std::int32_t number = 0;
    std::string text;
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// What the command answers: a result (none for no result) or an error.
struct ScriptCommandAnswer {
    std::optional<platform::xpc::XPCObject> result{};
    std::optional<ScriptError> error{};
};

class ScriptCommandContext {
public:
    using Responder = std::function<void(ScriptCommandAnswer)>;
    using Resume = std::function<void(platform::xpc::XPCObject result)>;

    ScriptCommandContext(ScriptValue directParameter, std::map<std::string, ScriptValue> arguments,
                         Responder responder);

    const ScriptValue& directParameter() const { return directParameter_; }
    // The direct parameter as the call carried it (lists and records kept
    // whole), for the commands that take object references; null when none.
    const platform::xpc::XPCObject& rawDirectParameter() const { return rawDirectParameter_; }
    void setRawDirectParameter(platform::xpc::XPCObject value) { rawDirectParameter_ = std::move(value); }
    // The argument under the name, or nothing.
    ScriptValue evaluatedArgument(const std::string& name) const;

    void setScriptError(std::int32_t number, std::string text) { error_ = ScriptError{number, std::move(text)}; }
    const std::optional<ScriptError>& scriptError() const { return error_; }

    // Holds the answer back; the returned resume answers with its result.
    Resume suspend();
    bool isSuspended() const { return suspended_; }
    // The entry point returned: answers with the result (or the script
    // error) unless the command suspended itself.
    void finish(std::optional<platform::xpc::XPCObject> result);

private:
    struct Answer;

    ScriptValue directParameter_;
    platform::xpc::XPCObject rawDirectParameter_;
    std::map<std::string, ScriptValue> arguments_;
    std::optional<ScriptError> error_;
    bool suspended_ = false;
    std::shared_ptr<Answer> answer_;
};

} // namespace WexloHelper
