#pragma once

// The one gate every scripting call passes before its arguments are decoded:
// it asks its delegate whether the call may run. The decision lives in the
// delegate (WexloScriptingAccessDelegate); the gate knows nothing of
// settings.
//
// GUARANTEES
// - handle() runs `run` (which decodes the call's arguments and performs it)
//   only when the delegate allows the event; otherwise `run` is never called
//   and the reply carries errorNumber -10001 with the delegate's error text,
//   or the fallback text when it gave none or no delegate is attached.
// - The delegate is held weakly: its owner (the runtime) keeps it alive.
// - Used on the main queue only, where scripting calls are handled.
//
//   ScriptingAccessGate gate;
//   gate.setDelegate(delegate);
//   gate.handle({.eventClass = "core"}, reply, [&] { decodeAndRun(message, reply); });

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexloHelper {

// What the gate sees of a scripting call.
struct ScriptingEvent {
    // The four-character event class ("GURL" for URL-opening events).
    std::string eventClass;
    friend bool operator==(const ScriptingEvent&, const ScriptingEvent&) = default;
};

// The error parameters a refused call answers with.
struct ScriptingReply {
    std::optional<std::int32_t> errorNumber;
    std::optional<std::string> errorString;
    friend bool operator==(const ScriptingReply&, const ScriptingReply&) = default;
};

class ScriptingAccessDelegate {
public:
    virtual ~ScriptingAccessDelegate() = default;
    // True to allow; on refusal, `error` may receive the text the caller sees.
    virtual bool isScriptExecutionAuthorized(const ScriptingEvent& event, std::optional<std::string>& error) = 0;
};

class ScriptingAccessGate {
public:
    static constexpr std::int32_t refusedErrorNumber = -10001;
    // The refusal text when the delegate gives none, or none is attached.
    static const std::string& fallbackRefusal();

    void setDelegate(std::weak_ptr<ScriptingAccessDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<ScriptingAccessDelegate> delegate() const { return delegate_.lock(); }

    void handle(const ScriptingEvent& event, ScriptingReply& reply, const std::function<void()>& run) const;

private:
    std::weak_ptr<ScriptingAccessDelegate> delegate_;
};

} // namespace WexloHelper
