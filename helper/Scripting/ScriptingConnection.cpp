#include "helper/Scripting/ScriptingConnection.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <algorithm>

namespace WexloHelper {

namespace {

// The gate's view of every call on this connection: a command event.
const ScriptingEvent kCommandEvent{.eventClass = "core"};

std::optional<platform::xpc::PlainError> askGate(const ScriptingAccessGate& gate) {
    ScriptingReply reply;
    bool allowed = false;
    gate.handle(kCommandEvent, reply, [&allowed] { allowed = true; });
    if (allowed) return std::nullopt;
    return platform::xpc::PlainError{ScriptingConnection::notAuthorizedErrorName(), reply.errorString.value_or(""),
                                     reply.errorNumber};
}

// Walks value, counting elements and entries into `values`; false as soon as
// a bound is passed, so a long list costs no more than its first elements.
bool withinBounds(const platform::xpc::XPCObject& value, std::size_t& values) {
    const auto tooLong = [](std::size_t size) { return size > ScriptingConnection::maximumTextBytes; };
    if (const auto* text = value.stringContents()) return !tooLong(text->size());
    if (const auto* bytes = value.dataContents()) return !tooLong(bytes->size());
    if (const auto* elements = value.arrayElements()) {
        for (const auto& element : *elements) {
            if (++values > ScriptingConnection::maximumValues || !withinBounds(element, values)) return false;
        }
    } else if (const auto* entries = value.dictionaryEntries()) {
        for (const auto& [key, entry] : *entries) {
            if (++values > ScriptingConnection::maximumValues || tooLong(key.size()) || !withinBounds(entry, values)) {
                return false;
            }
        }
    }
    return true;
}

bool withinBounds(const platform::xpc::XPCObject::Array& arguments) {
    std::size_t values = 0;
    for (const auto& argument : arguments) {
        if (!withinBounds(argument, values)) return false;
    }
    return true;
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
               .queue = std::move(queue)}) {}

void ScriptingConnection::addMethod(platform::xpc::PlainMethod method,
                                    platform::xpc::PlainInterfaceServer::Handler handler) {
    // Checked before the handler, whose resolving and folding grow with what
    // they are given: an oversized call is answered at once and holds up no one.
    server_.addMethod(std::move(method), [handler = std::move(handler)](const platform::xpc::PlainCall& call,
                                                                      platform::xpc::XPCObject::Array arguments,
                                                                      platform::xpc::PlainReply reply) {
        if (!withinBounds(arguments)) {
            return reply.fail({.name = argumentsWrongErrorName(),
                               .message = "Invalid argument: over " + std::to_string(maximumTextBytes) +
                                          " bytes in one text or over " + std::to_string(maximumValues) + " values",
                               .number = argumentsWrongErrorNumber});
        }
        handler(call, std::move(arguments), std::move(reply));
    });
}

void ScriptingConnection::start() { server_.resume(); }

void ScriptingConnection::stop() { server_.invalidate(); }

} // namespace WexloHelper
