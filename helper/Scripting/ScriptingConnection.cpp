/*
 * Serves the scripting methods on the bus through one PlainInterfaceServer, which the constructor
 * sets up with the names, the gate check, the argument bounds and the queue. A call is put to the
 * gate by askGate, has its arguments read within the bounds, and only then reaches the handler
 * given to addMethod. Methods must be added before start() resumes the server; stop() invalidates
 * it. The names all derive from the helper's bundle identifier, each built once on first use.
 */
#include "helper/Scripting/ScriptingConnection.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <algorithm>

namespace WexloHelper {

namespace {

// The gate's view of every call on this connection: a command event.
const ScriptingEvent kCommandEvent{.eventClass = "core"};

// Turns the gate's callback form into the server's: nothing lets the call go on, an error refuses
// it. The closure sets a local flag that is read as soon as handle returns, so only a closure run
// within handle counts. A refusal without a text is answered with an empty message.
std::optional<platform::xpc::PlainError> askGate(const ScriptingAccessGate& gate) {
    ScriptingReply reply;
    bool allowed = false;
    gate.handle(kCommandEvent, reply, [&allowed] { allowed = true; });
    if (allowed) return std::nullopt;
    return platform::xpc::PlainError{ScriptingConnection::notAuthorizedErrorName(), reply.errorString.value_or(""),
                                     reply.errorNumber};
}

} // namespace

const std::string& ScriptingConnection::busName() {
    static const std::string name = WexFoundation::kHelperAppBundleID() + ".Scripting";
    return name;
}

const std::string& ScriptingConnection::interfaceName() {
    static const std::string name = WexFoundation::kHelperAppBundleID() + ".Scripting1";
    return name;
}

const std::string& ScriptingConnection::objectPath() {
    static const std::string path = [] {
        // Built from the bus name so the two stay in step: with the bundle identifier "a.b" the
        // bus name "a.b.Scripting" gives "/a/b/Scripting".
        auto path = "/" + busName();
        std::replace(path.begin(), path.end(), '.', '/');
        return path;
    }();
    return path;
}

const std::string& ScriptingConnection::notAuthorizedErrorName() {
    static const std::string name = interfaceName() + ".Error.NotAuthorized";
    return name;
}

// The device methods answer their own argument errors under this name too, so a caller sees one
// error name whether the bounds or a command refused the arguments.
const std::string& ScriptingConnection::argumentsWrongErrorName() {
    static const std::string name = interfaceName() + ".Error.ArgumentsWrong";
    return name;
}

ScriptingConnection::ScriptingConnection(const ScriptingAccessGate& gate,
                                         std::optional<platform::dispatch::DispatchQueue> queue)
    : server_({.busName = busName(),
               .objectPath = objectPath(),
               .interfaceName = interfaceName(),
               .authorize = [&gate](const platform::xpc::PlainCall&) { return askGate(gate); },
               // Checked as the arguments are read, before the handler, whose
               // resolving and folding grow with what they are given: an
               // oversized call is answered at its first value past the bounds,
               // the rest never decoded, and holds up no one.
               .limits = platform::xpc::PlainInterfaceServer::Options::Limits{
                   .maximumTextBytes = maximumTextBytes,
                   .maximumValues = maximumValues,
                   .exceeded = {.name = argumentsWrongErrorName(),
                                .message = "Invalid argument: over " + std::to_string(maximumTextBytes) +
                                           " bytes in one text or over " + std::to_string(maximumValues) + " values",
                                .number = argumentsWrongErrorNumber}},
               .queue = std::move(queue)}) {}

void ScriptingConnection::addMethod(platform::xpc::PlainMethod method,
                                    platform::xpc::PlainInterfaceServer::Handler handler) {
    server_.addMethod(std::move(method), std::move(handler));
}

void ScriptingConnection::start() { server_.resume(); }

void ScriptingConnection::stop() { server_.invalidate(); }

} // namespace WexloHelper
