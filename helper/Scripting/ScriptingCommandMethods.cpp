/*
 * Exposes the script commands as connection methods and carries their answers back. all() maps
 * each method name to a factory, and addTo() registers every entry with the same signature: one
 * dictionary in, one value out. A call then goes through run(), which splits the dictionary into
 * direct and named parameters and executes a newly made command. The responder from
 * answeringCall() finally turns the command's answer into a reply or an error.
 */
#include "helper/Scripting/ScriptingCommandMethods.hpp"

#include "helper/Scripting/AudioScriptingCommands.hpp"
#include "helper/Scripting/BatteryAlertScriptingCommands.hpp"
#include "helper/Scripting/CountCommand.hpp"
#include "helper/Scripting/ConnectionScriptingCommands.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"
#include "helper/Scripting/ShortcutScriptingCommands.hpp"
#include "helper/Scripting/WindowScriptingCommands.hpp"

namespace WexloHelper {

using platform::xpc::PlainError;
using platform::xpc::PlainReply;
using platform::xpc::XPCObject;

namespace {

// The lambda captures nothing and gets the services when called, so the table can be static and
// shared while each ScriptingCommandMethods supplies its own services.
template <class Command>
ScriptingCommandMethods::Method method(std::string name) {
    return {std::move(name), [](std::shared_ptr<const ScriptCommandServices> services) -> std::unique_ptr<ScriptCommand> {
                return std::make_unique<Command>(std::move(services));
            }};
}

} // namespace

// Built on first use and never changed afterwards. addTo() relies on that, as its closures keep
// references to the entries.
const std::vector<ScriptingCommandMethods::Method>& ScriptingCommandMethods::all() {
    static const std::vector<Method> methods{
        method<SetListeningModeCommand>("SetListeningMode"),
        method<ToggleListeningModeCommand>("ToggleListeningMode"),
        method<SetSpatialAudioModeCommand>("SetSpatialAudioMode"),
        method<ToggleSpatialAudioModeCommand>("ToggleSpatialAudioMode"),
        method<ConnectDeviceCommand>("ConnectDevice"),
        method<DisconnectDeviceCommand>("DisconnectDevice"),
        method<CancelDeviceConnectionCommand>("CancelDeviceConnection"),
        method<ConnectToFavoriteHeadsetCommand>("ConnectToFavoriteHeadset"),
        method<ConnectToNearestHeadsetCommand>("ConnectToNearestHeadset"),
        method<DisconnectFromHeadsetCommand>("DisconnectFromHeadset"),
        method<ShowDevicesCommand>("ShowDevices"),
        method<ShowStatusWindowCommand>("ShowStatusWindow"),
        method<ShowDeviceMenuCommand>("ShowDeviceMenu"),
        method<ToggleMicrophoneInputCommand>("ToggleMicrophoneInput"),
        method<ToggleAudioInputLockCommand>("ToggleAudioInputLock"),
        method<ToggleDesktopWidgetsCommand>("ToggleDesktopWidgets"),
        method<ShowHostSwapPickerCommand>("ShowHostSwapPicker"),
        method<ConfigureBatteryAlertsCommand>("ConfigureBatteryAlerts"),
        method<SetLowBatteryAlertCommand>("SetLowBatteryAlert"),
        method<SetChargedBatteryAlertCommand>("SetChargedBatteryAlert"),
        method<DeleteBatteryAlertsCommand>("DeleteBatteryAlerts"),
        method<CountCommand>("Count"),
    };
    return methods;
}

ScriptingCommandMethods::ScriptingCommandMethods(std::shared_ptr<const ScriptCommandServices> services)
    : services_(std::move(services)) {}

void ScriptingCommandMethods::addTo(ScriptingConnection& connection) const {
    for (const auto& entry : all()) {
        connection.addMethod({.name = entry.name, .arguments = "a{sv}", .results = "v"},
                             [this, &entry](const platform::xpc::PlainCall&, XPCObject::Array arguments, PlainReply reply) {
                                 // A call without arguments runs as if it had passed an empty
                                 // dictionary.
                                 run(entry, arguments.empty() ? XPCObject::dictionary({}) : arguments.front(),
                                     answeringCall(std::move(reply)));
                             });
    }
}

// Arguments that are not a dictionary leave every parameter at its default, and the command still
// runs.
void ScriptingCommandMethods::run(const Method& method, const XPCObject& arguments,
                                  ScriptCommandContext::Responder responder) const {
    ScriptValue direct;
    XPCObject rawDirect;
    std::map<std::string, ScriptValue> named;
    if (const auto* entries = arguments.dictionaryEntries()) {
        for (const auto& [key, value] : *entries) {
            if (key == "direct") {
                direct = ScriptValue::fromXPCObject(value);
                // The raw object is kept as well because ScriptValue reduces a list to the word
                // "list"; a command that accepts several devices, say, could not read them from
                // `direct`.
                rawDirect = value;
            } else {
                named.emplace(key, ScriptValue::fromXPCObject(value));
            }
        }
    }
    ScriptCommandContext command(std::move(direct), std::move(named), std::move(responder));
    command.setRawDirectParameter(std::move(rawDirect));
    // The command object is destroyed as soon as execute() returns, and the context when run()
    // does, so work that continues later must not refer to either.
    method.make(services_)->execute(command);
}

// Removes null entries from dictionaries at every depth: {"applied": true, "reason": null} becomes
// {"applied": true}. Nulls inside an array stay, since removing them would shift the positions of
// the other elements.
XPCObject ScriptingCommandMethods::busForm(XPCObject result) {
    if (const auto* elements = result.arrayElements()) {
        XPCObject::Array converted;
        converted.reserve(elements->size());
        for (const auto& element : *elements) converted.push_back(busForm(element));
        return XPCObject::array(std::move(converted));
    }
    const auto* entries = result.dictionaryEntries();
    // Neither array nor dictionary: a plain value is returned as it is and ends the recursion.
    if (!entries) return result;
    XPCObject::Dictionary present;
    for (const auto& [key, value] : *entries) {
        if (!value.isNull()) present.emplace(key, busForm(value));
    }
    return XPCObject::dictionary(std::move(present));
}

// Missing and non-text arguments both read as "", so callers cannot tell them from an empty text.
std::string textArgument(const XPCObject::Array& arguments, std::size_t index) {
    return index < arguments.size() ? arguments[index].stringValue().value_or("") : "";
}

ScriptCommandContext::Responder answeringCall(PlainReply reply) {
    return [reply](ScriptCommandAnswer answer) {
        // An error takes precedence: if the answer holds a result too, it is not sent.
        if (answer.error) {
            // Only the error name depends on this test; the number and text are passed on
            // unchanged, so every other number shares the arguments-wrong name.
            const bool refused = answer.error->number == ScriptCommand::operationNotSupportedErrorNumber;
            return reply.fail(PlainError{.name = refused ? ScriptingDeviceCommands::operationNotSupportedErrorName()
                                                         : ScriptingDeviceCommands::argumentsWrongErrorName(),
                                         .message = answer.error->text,
                                         .number = answer.error->number});
        }
        // An answer without a result sends an empty list of values, not a null value.
        reply(answer.result ? XPCObject::Array{ScriptingCommandMethods::busForm(*answer.result)} : XPCObject::Array{});
    };
}

} // namespace WexloHelper
