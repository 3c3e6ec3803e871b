#pragma once

// The script commands as methods of the scripting connection: one per
// command class, named after it without "Command", each
//   Name(a{sv} arguments) → v
// where "direct" carries the direct parameter and every other key an
// argument under its dictionary name ("mode", "listening mode", "device",
// "for", "microphone enabled"...).
//
// GUARANTEES
// - The answer is b true for done, a{sv} for a record (outcome, applied,
//   targetID, reason, connected, listeningMode; an absent value is an absent
//   key) and x for a count. A deferred record is an asynchronous reply: the
//   connection's queue goes on with other calls meanwhile.
// - Script error 6 is "<interface>.Error.ArgumentsWrong", error 9
//   "<interface>.Error.OperationNotSupported"; the message is the error's
//   text and the number follows it.
// - A command object is made per call, on the connection's queue (the main
//   queue).

#include "helper/Scripting/ScriptCommand.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace WexloHelper {

class ScriptingCommandMethods {
public:
    using Factory = std::function<std::unique_ptr<ScriptCommand>(std::shared_ptr<const ScriptCommandServices>)>;
    struct Method {
        std::string name;
        Factory make;
    };

    // Every command method, in the dictionary's order.
    static const std::vector<Method>& all();

    explicit ScriptingCommandMethods(std::shared_ptr<const ScriptCommandServices> services);

    // Adds the methods (before the connection starts).
    void addTo(ScriptingConnection& connection) const;

    // Runs one command as a call does: arguments as the a{sv} dictionary
    // (none: no arguments); answers through the responder.
    void run(const Method& method, const platform::xpc::XPCObject& arguments,
             ScriptCommandContext::Responder responder) const;

    // The bus form of a result: records (nested ones too) without their
    // absent values.
    static platform::xpc::XPCObject busForm(platform::xpc::XPCObject result);

private:
    std::shared_ptr<const ScriptCommandServices> services_;
};

// The text at the index of a bus call's arguments; empty when there is none.
std::string textArgument(const platform::xpc::XPCObject::Array& arguments, std::size_t index);

// The responder that answers a bus call: the result (in its bus form) as the
// one value, none for no result; a script error as its D-Bus error.
ScriptCommandContext::Responder answeringCall(platform::xpc::PlainReply reply);

} // namespace WexloHelper
