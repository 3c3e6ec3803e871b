/*
 * Publishes the application's and devices' data as connection methods. addTo() pairs each method
 * name and signature with a handler that unpacks the positional arguments and calls the matching
 * member function. That function does its work inside answerCall(), which turns a thrown
 * ScriptingBridgeError into the command's error. Nothing is cached between calls: devices are
 * resolved and their battery lists fetched anew each time.
 */
#include "helper/Scripting/ScriptingApplicationCommands.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"
#include "helper/Scripting/ScriptingBridgeError.hpp"
#include "helper/Scripting/ScriptingCommandMethods.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"

namespace WexloHelper {

using platform::xpc::PlainReply;
using platform::xpc::XPCObject;

namespace {

// A missing argument, or one that yields no unsigned number, reads as 0 and so names the first
// element.
std::uint64_t indexArgument(const XPCObject::Array& arguments, std::size_t index) {
    return index < arguments.size() ? arguments[index].uint64Value().value_or(0) : 0;
}

// A missing argument becomes the "nothing" value, which the property setters then treat like any
// other value they are given.
ScriptValue valueArgument(const XPCObject::Array& arguments, std::size_t index) {
    return index < arguments.size() ? ScriptValue::fromXPCObject(arguments[index]) : ScriptValue();
}

// Runs the work and finishes the command with its result, or with script
// error 6 when it raised one.
template <class Work>
void answerCall(ScriptCommandContext& command, Work&& work) {
    // Only ScriptingBridgeError is caught; any other exception passes through to the caller.
    // Lookups and checks therefore belong inside the work, since a ScriptingBridgeError thrown
    // outside it would not become a script error.
    try {
        command.finish(work());
    } catch (const ScriptingBridgeError& error) {
        // The error is recorded before finish(), and the command is still finished, without a
        // result, so that the failed call is answered too.
        command.setScriptError(ScriptingDeviceCommands::argumentsWrongErrorNumber, error.errorDescription());
        command.finish(std::nullopt);
    }
}

// Bounds-checked access for an index chosen by the script: with two elements, 0 and 1 are accepted
// and 2 throws. The reference points into the list, so the list must outlive its use.
template <class Object>
const Object& elementAt(const std::vector<Object>& list, std::uint64_t index) {
    if (index >= list.size()) throw ScriptingBridgeError::invalidArgument("index");
    return list[index];
}

// Each name must be one the model has a value for, because the optional is dereferenced unchecked.
// The callers pass the model's own name lists; a name that comes from a script needs the check
// batteryProperty() makes.
template <class Object>
XPCObject propertyRecord(const ScriptBatteryModel& model, const Object& object, const std::vector<std::string>& names) {
    XPCObject::Dictionary entries;
    for (const auto& name : names) entries[name] = *model.value(object, name);
    return XPCObject::dictionary(std::move(entries));
}

} // namespace

ScriptingApplicationCommands::ScriptingApplicationCommands(const ScriptApplication& application)
    : application_(application) {}

void ScriptingApplicationCommands::addTo(ScriptingConnection& connection) const {
    using Arguments = XPCObject::Array;
    // Registers one method. The handler is copied into the stored closure because this helper ends
    // with addTo(), whereas `this` is kept as a pointer, so the commands object must outlive the
    // registered methods. Every call gets its own context with no direct or named parameters, as
    // these methods take theirs by position.
    const auto add = [&](std::string name, std::string arguments, std::string results, auto handler) {
        connection.addMethod({.name = std::move(name), .arguments = std::move(arguments), .results = std::move(results)},
                             [this, handler](const platform::xpc::PlainCall&, Arguments values, PlainReply reply) {
                                 ScriptCommandContext command({}, {}, answeringCall(std::move(reply)));
                                 handler(*this, command, values);
                             });
    };
    using Self = ScriptingApplicationCommands;
    // A missing or non-Boolean argument counts as false, which lists all devices and not just the
    // live ones.
    add("Devices", "b", "aa{sv}", [](const Self& self, ScriptCommandContext& command, const Arguments& values) {
        self.devices(command, !values.empty() && values[0].boolValue().value_or(false));
    });
    add("LiveDeviceSnapshots", "", "aa{sv}", [](const Self& self, ScriptCommandContext& command, const Arguments&) {
        self.liveDeviceSnapshots(command);
    });
    add("Batteries", "s", "aa{sv}", [](const Self& self, ScriptCommandContext& command, const Arguments& values) {
        self.batteries(command, textArgument(values, 0));
    });
    add("BatteryAlerts", "s", "aa{sv}", [](const Self& self, ScriptCommandContext& command, const Arguments& values) {
        self.batteryAlerts(command, textArgument(values, 0));
    });
    // The signature gives the order of the arguments: "sus" is device text, unsigned index,
    // property name, read below at positions 0, 1 and 2. Change the signature and the positions
    // together.
    add("BatteryProperty", "sus", "v", [](const Self& self, ScriptCommandContext& command, const Arguments& values) {
        self.batteryProperty(command, textArgument(values, 0), indexArgument(values, 1), textArgument(values, 2));
    });
    // The value travels as a variant because its type depends on the property: a number for
    // "threshold", a Boolean for "enabled".
    add("SetBatteryAlertProperty", "susv", "",
        [](const Self& self, ScriptCommandContext& command, const Arguments& values) {
            self.setBatteryAlertProperty(command, textArgument(values, 0), indexArgument(values, 1),
                                         textArgument(values, 2), valueArgument(values, 3));
        });
    add("Application", "", "a{sv}", [](const Self& self, ScriptCommandContext& command, const Arguments&) {
        self.application(command);
    });
    add("SetApplicationProperty", "sv", "", [](const Self& self, ScriptCommandContext& command, const Arguments& values) {
        self.setApplicationProperty(command, textArgument(values, 0), valueArgument(values, 1));
    });
}

// Call this inside answerCall() work: a device text that does not resolve raises an error, which
// only there becomes script error 6.
ScriptDevice ScriptingApplicationCommands::resolve(const std::string& device) const {
    const auto& resolver = application_.resolver();
    return ScriptDevice(resolver.resolveDevice(std::string_view(device)), resolver.feed());
}

void ScriptingApplicationCommands::devices(ScriptCommandContext& command, bool liveOnly) const {
    answerCall(command, [&] {
        XPCObject::Array list;
        for (const auto& device : liveOnly ? application_.liveDevices() : application_.devices()) {
            // Taken once per device so that the id and the name describe the same state of it.
            const auto current = device.currentDevice();
            list.push_back(XPCObject::dictionary(
                {{"id", XPCObject::string(application_.properties().scriptingID(current))},
                 {"name", XPCObject::string(application_.resolver().displayName(current))}}));
        }
        return XPCObject::array(std::move(list));
    });
}

void ScriptingApplicationCommands::liveDeviceSnapshots(ScriptCommandContext& command) const {
    answerCall(command, [&] { return application_.liveDeviceSnapshots(); });
}

void ScriptingApplicationCommands::batteries(ScriptCommandContext& command, const std::string& device) const {
    answerCall(command, [&] {
        // The model is used twice, to list the batteries and then to read each property by name,
        // so a property added to its name list shows up here without a change.
        const auto& model = application_.batteries();
        XPCObject::Array list;
        for (const auto& battery : model.batteries(resolve(device)))
            list.push_back(propertyRecord(model, battery, ScriptBatteryModel::batteryPropertyNames()));
        return XPCObject::array(std::move(list));
    });
}

void ScriptingApplicationCommands::batteryAlerts(ScriptCommandContext& command, const std::string& device) const {
    answerCall(command, [&] {
        const auto& model = application_.batteries();
        XPCObject::Array list;
        for (const auto& alert : model.batteryAlerts(resolve(device)))
            list.push_back(propertyRecord(model, alert, ScriptBatteryModel::alertPropertyNames()));
        return XPCObject::array(std::move(list));
    });
}

void ScriptingApplicationCommands::batteryProperty(ScriptCommandContext& command, const std::string& device,
                                                   std::uint64_t index, const std::string& name) const {
    answerCall(command, [&] {
        const auto& model = application_.batteries();
        const auto list = model.batteries(resolve(device));
        auto value = model.value(elementAt(list, index), name);
        // The name comes from the script, so one the model has no value for is answered as
        // "Invalid argument: " followed by the name.
        if (!value) throw ScriptingBridgeError::invalidArgument(name);
        return *value;
    });
}

void ScriptingApplicationCommands::setBatteryAlertProperty(ScriptCommandContext& command, const std::string& device,
                                                           std::uint64_t index, const std::string& name,
                                                           const ScriptValue& value) const {
    answerCall(command, [&]() -> std::optional<XPCObject> {
        const auto& model = application_.batteries();
        // Checked before the device is resolved, so an unknown property is reported even when the
        // device text is wrong as well. It also lets the else branch below stand for "enabled"
        // alone.
        if (name != "threshold" && name != "enabled") throw ScriptingBridgeError::invalidArgument(name);
        const auto list = model.batteryAlerts(resolve(device));
        // Refers into `list`, which therefore has to be a named local that lives until the setter
        // has run.
        const auto& alert = elementAt(list, index);
        if (name == "threshold") {
            const auto threshold = readScriptNumber(value);
            // An unreadable value throws before the setter is called, leaving the alert unchanged;
            // the error names the property, not the value.
            if (!threshold) throw ScriptingBridgeError::invalidArgument(name);
            model.setThreshold(alert, *threshold);
        } else {
            const auto enabled = readScriptBoolean(value);
            if (!enabled) throw ScriptingBridgeError::invalidArgument(name);
            model.setEnabled(alert, *enabled);
        }
        // A setter has no result, in keeping with the empty results signature it was registered
        // with.
        return std::nullopt;
    });
}

void ScriptingApplicationCommands::application(ScriptCommandContext& command) const {
    answerCall(command, [&] {
        // An absent device becomes null. The reply's conversion in busForm() drops null entries,
        // so with no favorite headset, for example, the script gets a record without the
        // "favoriteHeadset" key.
        const auto id = [&](const std::optional<ScriptDevice>& device) {
            return device ? XPCObject::string(application_.properties().scriptingID(device->currentDevice()))
                          : XPCObject::null();
        };
        return XPCObject::dictionary(
            {{"currentOutputDevice", id(application_.currentOutputDevice())},
             {"currentInputDevice", id(application_.currentInputDevice())},
             {"nearestHeadset", id(application_.nearestHeadset())},
             {"favoriteHeadset", id(application_.favoriteHeadset())},
             {"audioInputLockEnabled", XPCObject::boolean(application_.audioInputLockEnabled())},
             {"desktopWidgetsFloating", XPCObject::boolean(application_.desktopWidgetsFloating())},
             {"spatialAudioMode", XPCObject::uint64(scriptCode(application_.spatialAudioMode()))}});
    });
}

void ScriptingApplicationCommands::setApplicationProperty(ScriptCommandContext& command, const std::string& name,
                                                          const ScriptValue& value) const {
    answerCall(command, [&]() -> std::optional<XPCObject> {
        // Of the properties application() reports, this is the only one that can be set here;
        // naming another, such as "audioInputLockEnabled", is an invalid argument.
        if (name != "spatialAudioMode") throw ScriptingBridgeError::invalidArgument(name);
        // The setter receives the command itself because its refusal carries error 9, whereas
        // anything answerCall() catches is reported as 6.
        application_.setSpatialAudioMode(value, command);
        return std::nullopt;
    });
}

} // namespace WexloHelper
