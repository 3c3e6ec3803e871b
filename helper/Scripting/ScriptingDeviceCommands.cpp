/*
 * Answers the two bus methods that read and change a device's properties. The handlers added by
 * addTo wrap the call's reply in a command context, take the texts out of the arguments and pass
 * both to deviceProperty or setDeviceProperty. These resolve the device against the live feed,
 * leave the reading or setting to the shared ScriptDeviceProperties, and finish the command before
 * they return. A ScriptingBridgeError thrown on the way becomes script error 6 on that command.
 */
#include "helper/Scripting/ScriptingDeviceCommands.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"
#include "helper/Scripting/ScriptingBridgeError.hpp"
#include "helper/Scripting/ScriptingCommandMethods.hpp"

namespace WexloHelper {

using platform::xpc::PlainReply;
using platform::xpc::XPCObject;

namespace {

// The command of one bus call: its answer goes to the call's reply.
ScriptCommandContext commandAnswering(PlainReply reply) { return ScriptCommandContext({}, {}, answeringCall(std::move(reply))); }

} // namespace

const std::string& ScriptingDeviceCommands::argumentsWrongErrorName() {
    return ScriptingConnection::argumentsWrongErrorName();
}

const std::string& ScriptingDeviceCommands::operationNotSupportedErrorName() {
    static const std::string name = ScriptingConnection::interfaceName() + ".Error.OperationNotSupported";
    return name;
}

ScriptingDeviceCommands::ScriptingDeviceCommands(const ScriptDeviceResolver& resolver,
                                                 const ScriptDeviceProperties& properties)
    : resolver_(resolver), properties_(properties) {}

// The handlers capture this, so these commands must outlive the connection's serving, as the
// resolver and the properties must outlive the commands.
void ScriptingDeviceCommands::addTo(ScriptingConnection& connection) const {
    connection.addMethod({.name = "DeviceProperty", .arguments = "ss", .results = "v"},
                         [this](const platform::xpc::PlainCall&, XPCObject::Array arguments, PlainReply reply) {
                             auto command = commandAnswering(std::move(reply));
                             deviceProperty(command, textArgument(arguments, 0), textArgument(arguments, 1));
                         });
    connection.addMethod({.name = "SetDeviceProperty", .arguments = "ssv", .results = ""},
                         [this](const platform::xpc::PlainCall&, XPCObject::Array arguments, PlainReply reply) {
                             auto command = commandAnswering(std::move(reply));
                             // A call without a third argument gets a default ScriptValue, so
                             // reading the index never runs past the array.
                             const auto value = arguments.size() > 2 ? ScriptValue::fromXPCObject(arguments[2])
                                                                     : ScriptValue();
                             setDeviceProperty(command, textArgument(arguments, 0), textArgument(arguments, 1), value);
                         });
}

// Two kinds of missing value are kept apart: no value at all means the property is unknown and is
// an error, while a null value means a known property with nothing in it and is answered as an
// empty list.
void ScriptingDeviceCommands::deviceProperty(ScriptCommandContext& command, const std::string& device,
                                             const std::string& property) const {
    try {
        const ScriptDevice object(resolver_.resolveDevice(std::string_view(device)), resolver_.feed());
        const auto value = properties_.value(object, property);
        if (!value) throw ScriptingBridgeError::invalidArgument(property);
        command.finish(value->isNull() ? XPCObject::array() : *value);
    } catch (const ScriptingBridgeError& error) {
        // The error is set before the command is finished, since finishing is what sends the
        // answer.
        command.setScriptError(argumentsWrongErrorNumber, error.errorDescription());
        command.finish(std::nullopt);
    }
}

void ScriptingDeviceCommands::setDeviceProperty(ScriptCommandContext& command, const std::string& device,
                                                const std::string& property, const ScriptValue& value) const {
    try {
        // The property and the value are checked before the device is resolved, so an unknown
        // property is reported as such even when the device is wrong too, and nothing is changed
        // unless all three are good.
        if (property != "pinned" && property != "favorite") throw ScriptingBridgeError::invalidArgument(property);
        const auto flag = readScriptBoolean(value);
        if (!flag) throw ScriptingBridgeError::invalidArgument(property);
        const ScriptDevice object(resolver_.resolveDevice(std::string_view(device)), resolver_.feed());
        if (property == "pinned") {
            // The setter gets the command as well, so that a setting it refuses can be recorded
            // there as a script error; the finish below then answers for both outcomes.
            properties_.setPinned(object, *flag, command);
        } else {
            properties_.setFavorite(object, *flag, command);
        }
    } catch (const ScriptingBridgeError& error) {
        command.setScriptError(argumentsWrongErrorNumber, error.errorDescription());
    }
    // Reached after success and after a caught error alike, so the command is finished once on
    // either path; a successful change has no result to return.
    command.finish(std::nullopt);
}

} // namespace WexloHelper
