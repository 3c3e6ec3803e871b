/*
 * Turns one command line into calls on the helper's scripting interface over the session bus,
 * prints what comes back and returns an exit status. parse() sorts the words into one of three
 * routes: a verb from the verb table, a call of the application's methods, or the device and set
 * forms. runWexloScriptTool() then makes the call and hands the reply to the printer for that
 * route. An error reply goes through statusOf(), while a thrown XPCError means the helper was not
 * reached. Text from the helper is escaped before it is printed, so it cannot send control
 * sequences to the terminal.
 */
#include "helper/tools/WexloScriptTool.hpp"

#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"
#include "helper/tools/WexloScriptVerbs.hpp"

#include "platform/posix/CurrentProcess.hpp"
#include "platform/xpc/PlainInterfaceClient.hpp"
#include "platform/xpc/XPCError.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace WexloHelper {

using platform::xpc::XPCObject;

namespace {

// Scripts branch on these numbers, and both the manual page and the tests repeat them. 0 to 4 tell
// how the helper answered, 64 comes from parsing alone, and 69 also covers error replies that
// statusOf() does not recognize.
constexpr int exitDone = 0, exitNotApplied = 1, exitArguments = 2, exitRefused = 3, exitDisabled = 4, exitUsage = 64, exitNoHelper = 69;

// Serves both --help and usage errors. The forms parsed in this file are listed by hand and the
// table's verbs are appended, so a new form in objectCall() or parse() needs a line here.
std::string usage() {
    std::string text = "usage: wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] VERB ...\n"
                       "verbs: device REF [PROPERTY]\n"
                       "       set REF pinned|favorite true|false\n"
                       "       devices [--live]\n"
                       "       snapshots\n"
                       "       batteries REF\n"
                       "       alerts REF\n"
                       "       set-alert REF N threshold|enabled VALUE\n"
                       "       app\n"
                       "       set-app spatial-audio-mode M\n"
                       "       count devices|batteries|alerts [of REF...]\n";
    for (const auto& verb : wexloScriptVerbs()) text += "       " + wexloScriptVerbSynopsis(verb) + "\n";
    return text + "Scripting is off until you turn on " + WexloScriptingAccessDelegate::switchLocation() +
           ".\nsee wexlo-script(1)\n";
}

// A call of the application's methods: its method, signature and values.
struct ObjectCall {
    // The method name, the D-Bus signature of its parameters and the values. There must be one
    // value for each complete type in the signature, in the same order: susv goes with four
    // values.
    std::string method;
    std::string signature;
    XPCObject::Array values;
};

// The parsed command line. At most one of verb and objectCall is set; when neither is, parse() has
// made sure that words holds a complete device or set form.
struct Request {
    std::optional<std::string> bus;
    // The manual page states this default of 150 seconds in its own text, so the two have to be
    // kept in step.
    std::chrono::milliseconds timeout{std::chrono::seconds(150)};
    bool json = false;
    std::vector<std::string> words;
    // A command verb and its call's arguments.
    const WexloScriptVerb* verb = nullptr;
    // Set together with verb: parse() gives no request at all when the verb's words do not fit.
    std::optional<XPCObject> arguments;
    std::optional<ObjectCall> objectCall;
};

// The application's verbs: devices, snapshots, batteries, alerts, set-alert,
// app, set-app and count; none when the words are none of them or do not fit.
std::optional<ObjectCall> objectCall(const std::vector<std::string>& words) {
    // The caller has to pass at least one word, because words[0] is read without a check.
    const auto size = words.size();
    const auto& verb = words[0];
    // The boolean asks for live devices only, so plain devices sends false and devices --live
    // sends true.
    if (verb == "devices" && (size == 1 || (size == 2 && words[1] == "--live")))
        return ObjectCall{"Devices", "b", {XPCObject::boolean(size == 2)}};
    if (verb == "snapshots" && size == 1) return ObjectCall{"LiveDeviceSnapshots", "", {}};
    if (verb == "app" && size == 1) return ObjectCall{"Application", "", {}};
    if ((verb == "batteries" || verb == "alerts") && size == 2)
        return ObjectCall{verb == "batteries" ? "Batteries" : "BatteryAlerts", "s", {XPCObject::string(words[1])}};
    if (verb == "set-app" && size == 3 && words[1] == "spatial-audio-mode")
        return ObjectCall{"SetApplicationProperty", "sv", {XPCObject::string("spatialAudioMode"), XPCObject::string(words[2])}};
    if (verb == "set-alert" && size == 5 && (words[3] == "threshold" || words[3] == "enabled")) {
        const auto& index = words[2];
        // Nine digits at most keep the index below 4294967296, the limit of the u in the
        // signature, and mean that std::stoull cannot throw. Signs, blanks and an empty word are
        // refused here too.
        if (index.empty() || index.size() > 9 || index.find_first_not_of("0123456789") != std::string::npos) return {};
        // A threshold travels as the text that was typed, so the tool does not check its range;
        // only enabled is turned into a boolean.
        XPCObject value = XPCObject::string(words[4]);
        if (words[3] == "enabled") {
            if (words[4] != "true" && words[4] != "false") return {};
            value = XPCObject::boolean(words[4] == "true");
        }
        return ObjectCall{"SetBatteryAlertProperty", "susv",
                          {XPCObject::string(words[1]), XPCObject::uint64(std::stoull(index)), XPCObject::string(words[3]), value}};
    }
    // Either the class alone or the class, of and at least one reference. count devices of has
    // three words and is refused. The size is tested first so that words[2] is not read when there
    // are only two words.
    if (verb == "count" && (size == 2 || size >= 4) && (size == 2 || words[2] == "of")) {
        const auto code = words[1] == "devices"     ? ScriptCodes::device
                          : words[1] == "batteries" ? ScriptCodes::battery
                          : words[1] == "alerts"    ? ScriptCodes::batteryAlert
                                                    : 0;
        // An unknown class word leaves the code at 0, which ends in a usage error instead of a
        // call.
        if (code == 0) return {};
        XPCObject::Dictionary arguments{{"each", XPCObject::uint64(code)}};
        // One reference is sent as a plain string and several as a list: of Studio gives direct
        // the value Studio, while of A B gives it a list of two. Without of there is no direct
        // entry, which counts over every known device.
        if (size == 4) arguments["direct"] = XPCObject::string(words[3]);
        if (size > 4) {
            XPCObject::Array references;
            for (std::size_t index = 3; index < size; ++index) references.push_back(XPCObject::string(words[index]));
            arguments["direct"] = XPCObject::array(std::move(references));
        }
        return ObjectCall{"Count", "a{sv}", {XPCObject::dictionary(std::move(arguments))}};
    }
    return {};
}

// Separates the tool's own options from the words, then tries the routes in turn: table verb,
// application method, device or set. An empty result means a usage error. The options are
// recognized at any position, also after the verb.
std::optional<Request> parse(const std::vector<std::string>& arguments) {
    Request request;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        // An option that needs a value but stands last is not consumed here and lands among the
        // words, so device x --bus is refused further down.
        const bool hasValue = index + 1 < arguments.size();
        if (argument == "--json") {
            request.json = true;
        } else if (argument == "--bus" && hasValue) {
            request.bus = arguments[++index];
        } else if (argument == "--timeout" && hasValue) {
            char* end = nullptr;
            const auto& text = arguments[++index];
            const double seconds = std::strtod(text.c_str(), &end);
            // The whole word has to be a number, so 10s fails, and so do nan, infinity, zero and
            // negative values. The upper limit of 86400 also keeps the conversion to milliseconds
            // within range.
            if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) return {};
            request.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        } else {
            // A verb's own options ("--device REF") stay with its words.
            request.words.push_back(argument);
        }
    }
    const auto& words = request.words;
    if (!words.empty()) {
        // The table is asked first, so a name in it takes precedence over the forms below. Once a
        // verb is found, arguments that do not fit are a usage error and nothing else is tried.
        if (const auto* verb = findWexloScriptVerb(words[0])) {
            request.verb = verb;
            request.arguments = wexloScriptVerbArguments(*verb, {words.begin() + 1, words.end()});
            return request.arguments ? std::optional(request) : std::nullopt;
        }
    }
    if (!words.empty()) {
        // This has to come before the check for leftover options, which would otherwise refuse
        // devices --live.
        if ((request.objectCall = objectCall(words))) return request;
    }
    // A mistyped option must not pass as a reference or a property: device x --jsn has three words
    // and would otherwise ask for a property named --jsn.
    if (std::any_of(words.begin(), words.end(), [](const auto& word) { return word.starts_with("--"); })) return {};
    const bool device = !words.empty() && words[0] == "device" && (words.size() == 2 || words.size() == 3);
    const bool set = !words.empty() && words[0] == "set" && words.size() == 4 &&
                     (words[2] == "pinned" || words[2] == "favorite") && (words[3] == "true" || words[3] == "false");
    if (!device && !set) return std::nullopt;
    return request;
}

// The plain text of a value, not yet escaped: the places that print it pass it through
// escapingControlCharacters().
std::string humanText(const XPCObject& value) {
    switch (value.type()) {
    case XPCObject::Type::boolean: return *value.boolValue() ? "true" : "false";
    case XPCObject::Type::uint64: {
        // Unsigned values are taken as four-character codes and print their name, or their letters
        // when they have none. A real number therefore has to arrive as int64 or double to be
        // shown as one.
        const auto code = static_cast<ScriptCode>(*value.uint64Value());
        return std::string(scriptCodeName(code).value_or(scriptCodeText(code)));
    }
    case XPCObject::Type::int64: return std::to_string(*value.int64Value());
    case XPCObject::Type::double_: return fmt::format("{}", *value.doubleValue());
    case XPCObject::Type::string: return *value.stringValue();
    case XPCObject::Type::array: {
        std::string joined;
        for (const auto& element : *value.arrayElements()) joined += (joined.empty() ? "" : ", ") + humanText(element);
        // An empty list stands for a value the device does not have. Inside a dictionary the same
        // list reads none instead, as handled below.
        return value.arrayElements()->empty() ? "missing value" : joined;
    }
    case XPCObject::Type::dictionary: {
        std::string joined;
        for (const auto& [key, entry] : *value.dictionaryEntries()) {
            joined += (joined.empty() ? "" : ", ") + key + ": " + (entry.arrayElements() && entry.arrayElements()->empty()
                                                                      ? std::string("none")
                                                                      : humanText(entry));
        }
        return "{" + joined + "}";
    }
    default: return value.debugDescription();
    }
}

// An empty list is a missing value (null) in a property's answer; in the
// application's lists and records (listsAreLists) it stays a list.
nlohmann::ordered_json jsonValue(const XPCObject& value, bool listsAreLists = false) {
    switch (value.type()) {
    case XPCObject::Type::boolean: return *value.boolValue();
    case XPCObject::Type::uint64: return scriptCodeText(static_cast<ScriptCode>(*value.uint64Value()));
    case XPCObject::Type::int64: return *value.int64Value();
    case XPCObject::Type::double_: return *value.doubleValue();
    // Escaped before dump(), which then doubles the backslash: a bell character in a name appears
    // as \\x07 in the JSON text.
    case XPCObject::Type::string: return escapingControlCharacters(*value.stringValue());
    case XPCObject::Type::array: {
        // The flag is passed on through nested lists and records, so one answer treats its empty
        // lists the same way at each depth.
        if (value.arrayElements()->empty() && !listsAreLists) return nullptr;
        auto list = nlohmann::ordered_json::array();
        for (const auto& element : *value.arrayElements()) list.push_back(jsonValue(element, listsAreLists));
        return list;
    }
    case XPCObject::Type::dictionary: {
        auto record = nlohmann::ordered_json::object();
        // ordered_json keeps the order of insertion, so the keys come out in the order of the
        // dictionary.
        for (const auto& [key, entry] : *value.dictionaryEntries()) record[key] = jsonValue(entry, listsAreLists);
        return record;
    }
    default: return value.debugDescription();
    }
}

// Prints an answer of the application's methods: a list of records as
// blocks of "key: value" lines with a blank line between them, a record as
// one block, a count as its number; nothing for none.
void printObjectAnswer(const XPCObject::Array& values, bool json, std::ostream& out) {
    // A method that returns nothing prints nothing, under --json as well.
    if (values.empty()) return;
    const auto& value = values.front();
    if (json) {
        out << jsonValue(value, true).dump() << "\n";
        return;
    }
    const auto block = [&](const XPCObject& record) {
        for (const auto& [key, entry] : *record.dictionaryEntries()) {
            const bool none = entry.arrayElements() && entry.arrayElements()->empty();
            out << key << ": " << escapingControlCharacters(none ? "none" : humanText(entry)) << "\n";
        }
    };
    // arrayElements() and dictionaryEntries() double as type tests here, giving a null pointer for
    // a value of another type.
    if (const auto* records = value.arrayElements()) {
        for (std::size_t index = 0; index < records->size(); ++index) {
            if (index > 0) out << "\n";
            if ((*records)[index].dictionaryEntries()) block((*records)[index]);
        }
    } else if (value.dictionaryEntries()) {
        block(value);
    } else {
        out << escapingControlCharacters(humanText(value)) << "\n";
    }
}

// Prints a command's answer: done, or a record's entries; the status says
// whether it applied.
int printAnswer(const XPCObject& value, bool json, std::ostream& out) {
    const auto* entries = value.dictionaryEntries();
    // A reply that is no dictionary carries no outcome, so it counts as done with status 0. The
    // caller passes an empty list for an empty reply, which prints as null under --json.
    if (!entries) {
        out << (json ? jsonValue(value).dump() : std::string("done")) << "\n";
        return exitDone;
    }
    const auto outcome = entries->find("outcome");
    // A record without an outcome counts as not applied and gives status 1.
    const bool applied = outcome != entries->end() && outcome->second == XPCObject::uint64(ScriptCodes::outcomeApplied);
    if (json) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (const auto& [key, entry] : *entries) record[key] = jsonValue(entry);
        out << record.dump() << "\n";
        return applied ? exitDone : exitNotApplied;
    }
    // The text form prints these entries in this fixed order and skips absent ones. Other keys of
    // the record, such as applied, show up only under --json.
    for (const auto& [key, label] : {std::pair{"outcome", "outcome"}, std::pair{"targetID", "target"},
                                     std::pair{"reason", "reason"}, std::pair{"connected", "connected"},
                                     std::pair{"listeningMode", "listening mode"}}) {
        const auto found = entries->find(key);
        if (found != entries->end()) out << label << ": " << escapingControlCharacters(humanText(found->second)) << "\n";
    }
    return applied ? exitDone : exitNotApplied;
}

// The message is escaped because it can quote a device name given on the command line. Any error
// name other than the three known ones ends as 69.
int statusOf(const platform::xpc::PlainError& error, std::ostream& err) {
    err << "wexlo-script: " << escapingControlCharacters(error.message) << "\n";
    if (error.name == ScriptingDeviceCommands::argumentsWrongErrorName()) return exitArguments;
    if (error.name == ScriptingDeviceCommands::operationNotSupportedErrorName()) return exitRefused;
    if (error.name == ScriptingConnection::notAuthorizedErrorName()) return exitDisabled;
    return exitNoHelper;
}

} // namespace

std::string escapingControlCharacters(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
        // values below 0x20; as unsigned it is kept. Newlines are escaped too, so a name cannot
        // break the one line its value is printed on.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            escaped += fmt::format("\\x{:02X}", byte);
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

int runWexloScriptTool(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    // Help is given only when the option stands alone.
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        out << usage();
        return exitDone;
    }
    // Parsing is finished before a connection is made, so a usage error gives 64 whether or not
    // the helper is running.
    const auto request = parse(arguments);
    if (!request) {
        err << usage();
        return exitUsage;
    }
    const auto& words = request->words;
    // The address stands for the session bus in this process: a connection
    // made with an address that does not open is never freed by sdbus-c++ 1.2.
    if (request->bus) platform::posix::setEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", *request->bus);
    try {
        platform::xpc::PlainInterfaceClient client({.busName = ScriptingConnection::busName(),
                                                    .objectPath = ScriptingConnection::objectPath(),
                                                    .interfaceName = ScriptingConnection::interfaceName(),
                                                    .timeout = request->timeout});
        if (request->objectCall) {
            const auto& call = *request->objectCall;
            const auto answer = client.call(call.method, call.signature, call.values);
            // An error reply comes back as a value; only a failure to reach the helper is thrown
            // and caught below.
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            printObjectAnswer(std::get<XPCObject::Array>(answer), request->json, out);
            return exitDone;
        }
        if (request->verb) {
            const auto answer = client.call(std::string(request->verb->method), "a{sv}", {*request->arguments});
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            const auto& values = std::get<XPCObject::Array>(answer);
            // An empty reply is replaced by an empty list, which printAnswer() reports as done.
            return printAnswer(values.empty() ? XPCObject::array() : values.front(), request->json, out);
        }
        if (words[0] == "set") {
            const auto answer = client.call(
                "SetDeviceProperty", "ssv",
                {XPCObject::string(words[1]), XPCObject::string(words[2]), XPCObject::boolean(words[3] == "true")});
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            return exitDone;
        }
        // Without a property name the tool asks for each known property in a call of its own, so
        // the values may come from slightly different moments.
        const auto properties =
            words.size() == 3 ? std::vector<std::string>{words[2]} : ScriptDeviceProperties::names();
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        for (const auto& property : properties) {
            const auto answer = client.call("DeviceProperty", "ss", {XPCObject::string(words[1]), XPCObject::string(property)});
            // The first error ends the run. In text form the lines before it are already printed,
            // while JSON is written only after the last property and so prints nothing.
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            const auto& values = std::get<XPCObject::Array>(answer);
            const auto value = values.empty() ? XPCObject::array() : values.front();
            if (request->json) {
                json[property] = jsonValue(value);
            } else if (words.size() == 3) {
                // A single property is printed without its name, so a script can capture the value
                // directly.
                out << escapingControlCharacters(humanText(value)) << "\n";
            } else {
                out << property << ": " << escapingControlCharacters(humanText(value)) << "\n";
            }
        }
        // With one property the object has a single entry, and front() prints just its value; the
        // full set is printed as an indented object.
        if (request->json) out << (words.size() == 3 ? json.front().dump() : json.dump(2)) << "\n";
        return exitDone;
    } catch (const platform::xpc::XPCError& error) {
        err << "wexlo-script: cannot reach the helper: " << escapingControlCharacters(error.errorDescription()) << "\n";
        return exitNoHelper;
    }
}

} // namespace WexloHelper
