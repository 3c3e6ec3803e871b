#include "helper/tools/WexloScriptTool.hpp"

#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"
#include "helper/tools/WexloScriptVerbs.hpp"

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

constexpr int exitDone = 0, exitNotApplied = 1, exitArguments = 2, exitRefused = 3, exitDisabled = 4, exitUsage = 64, exitNoHelper = 69;

std::string usage() {
    std::string text = "usage: wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] VERB ...\n"
                       "verbs: device REF [PROPERTY]\n"
                       "       set REF pinned|favorite true|false\n";
    for (const auto& verb : wexloScriptVerbs()) text += "       " + wexloScriptVerbSynopsis(verb) + "\n";
    return text + "see wexlo-script(1)\n";
}

struct Request {
    std::optional<std::string> bus;
    std::chrono::milliseconds timeout{std::chrono::seconds(150)};
    bool json = false;
    std::vector<std::string> words;
    // A command verb and its call's arguments.
    const WexloScriptVerb* verb = nullptr;
    std::optional<XPCObject> arguments;
};

std::optional<Request> parse(const std::vector<std::string>& arguments) {
    Request request;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        const bool hasValue = index + 1 < arguments.size();
        if (argument == "--json") {
            request.json = true;
        } else if (argument == "--bus" && hasValue) {
            request.bus = arguments[++index];
        } else if (argument == "--timeout" && hasValue) {
            char* end = nullptr;
            const auto& text = arguments[++index];
            const double seconds = std::strtod(text.c_str(), &end);
            if (text.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 86400) return {};
            request.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000));
        } else {
            // A verb's own options ("--device REF") stay with its words.
            request.words.push_back(argument);
        }
    }
    const auto& words = request.words;
    if (!words.empty()) {
        if (const auto* verb = findWexloScriptVerb(words[0])) {
            request.verb = verb;
            request.arguments = wexloScriptVerbArguments(*verb, {words.begin() + 1, words.end()});
            return request.arguments ? std::optional(request) : std::nullopt;
        }
    }
    if (std::any_of(words.begin(), words.end(), [](const auto& word) { return word.starts_with("--"); })) return {};
    const bool device = !words.empty() && words[0] == "device" && (words.size() == 2 || words.size() == 3);
    const bool set = !words.empty() && words[0] == "set" && words.size() == 4 &&
                     (words[2] == "pinned" || words[2] == "favorite") && (words[3] == "true" || words[3] == "false");
    if (!device && !set) return std::nullopt;
    return request;
}

std::string humanText(const XPCObject& value) {
    switch (value.type()) {
    case XPCObject::Type::boolean: return *value.boolValue() ? "true" : "false";
    case XPCObject::Type::uint64: {
        const auto code = static_cast<ScriptCode>(*value.uint64Value());
        return std::string(scriptCodeName(code).value_or(scriptCodeText(code)));
    }
    case XPCObject::Type::double_: return fmt::format("{}", *value.doubleValue());
    case XPCObject::Type::string: return *value.stringValue();
    case XPCObject::Type::array: {
        std::string joined;
        for (const auto& element : *value.arrayElements()) joined += (joined.empty() ? "" : ", ") + humanText(element);
        return value.arrayElements()->empty() ? "missing value" : joined;
    }
    default: return value.debugDescription();
    }
}

nlohmann::json jsonValue(const XPCObject& value) {
    switch (value.type()) {
    case XPCObject::Type::boolean: return *value.boolValue();
    case XPCObject::Type::uint64: return scriptCodeText(static_cast<ScriptCode>(*value.uint64Value()));
    case XPCObject::Type::double_: return *value.doubleValue();
    case XPCObject::Type::string: return escapingControlCharacters(*value.stringValue());
    case XPCObject::Type::array: {
        if (value.arrayElements()->empty()) return nullptr;
        auto list = nlohmann::json::array();
        for (const auto& element : *value.arrayElements()) list.push_back(jsonValue(element));
        return list;
    }
    default: return value.debugDescription();
    }
}

// Prints a command's answer: done, or a record's entries; the status says
// whether it applied.
int printAnswer(const XPCObject& value, bool json, std::ostream& out) {
    const auto* entries = value.dictionaryEntries();
    if (!entries) {
        out << (json ? jsonValue(value).dump() : std::string("done")) << "\n";
        return exitDone;
    }
    const auto outcome = entries->find("outcome");
    const bool applied = outcome != entries->end() && outcome->second == XPCObject::uint64(ScriptCodes::outcomeApplied);
    if (json) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        for (const auto& [key, entry] : *entries) record[key] = jsonValue(entry);
        out << record.dump() << "\n";
        return applied ? exitDone : exitNotApplied;
    }
    for (const auto& [key, label] : {std::pair{"outcome", "outcome"}, std::pair{"targetID", "target"},
                                     std::pair{"reason", "reason"}, std::pair{"connected", "connected"},
                                     std::pair{"listeningMode", "listening mode"}}) {
        const auto found = entries->find(key);
        if (found != entries->end()) out << label << ": " << escapingControlCharacters(humanText(found->second)) << "\n";
    }
    return applied ? exitDone : exitNotApplied;
}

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
    const auto request = parse(arguments);
    if (!request) {
        err << usage();
        return exitUsage;
    }
    const auto& words = request->words;
    // The address stands for the session bus in this process: a connection
    // made with an address that does not open is never freed by sdbus-c++ 1.2.
    if (request->bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", request->bus->c_str(), 1);
    try {
        platform::xpc::PlainInterfaceClient client({.busName = ScriptingConnection::busName(),
                                                    .objectPath = ScriptingConnection::objectPath(),
                                                    .interfaceName = ScriptingConnection::interfaceName(),
                                                    .timeout = request->timeout});
        if (request->verb) {
            const auto answer = client.call(std::string(request->verb->method), "a{sv}", {*request->arguments});
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            const auto& values = std::get<XPCObject::Array>(answer);
            return printAnswer(values.empty() ? XPCObject::array() : values.front(), request->json, out);
        }
        if (words[0] == "set") {
            const auto answer = client.call(
                "SetDeviceProperty", "ssv",
                {XPCObject::string(words[1]), XPCObject::string(words[2]), XPCObject::boolean(words[3] == "true")});
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            return exitDone;
        }
        const auto properties =
            words.size() == 3 ? std::vector<std::string>{words[2]} : ScriptDeviceProperties::names();
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        for (const auto& property : properties) {
            const auto answer = client.call("DeviceProperty", "ss", {XPCObject::string(words[1]), XPCObject::string(property)});
            if (const auto* error = std::get_if<platform::xpc::PlainError>(&answer)) return statusOf(*error, err);
            const auto& values = std::get<XPCObject::Array>(answer);
            const auto value = values.empty() ? XPCObject::array() : values.front();
            if (request->json) {
                json[property] = jsonValue(value);
            } else if (words.size() == 3) {
                out << escapingControlCharacters(humanText(value)) << "\n";
            } else {
                out << property << ": " << escapingControlCharacters(humanText(value)) << "\n";
            }
        }
        if (request->json) out << (words.size() == 3 ? json.front().dump() : json.dump(2)) << "\n";
        return exitDone;
    } catch (const platform::xpc::XPCError& error) {
        err << "wexlo-script: cannot reach the helper: " << escapingControlCharacters(error.errorDescription()) << "\n";
        return exitNoHelper;
    }
}

} // namespace WexloHelper
