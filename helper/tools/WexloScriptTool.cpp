#include "helper/tools/WexloScriptTool.hpp"

#include "helper/Scripting/ScriptCodes.hpp"
#include "helper/Scripting/ScriptDeviceProperties.hpp"
#include "helper/Scripting/ScriptingConnection.hpp"
#include "helper/Scripting/ScriptingDeviceCommands.hpp"

#include "platform/xpc/PlainInterfaceClient.hpp"
#include "platform/xpc/XPCError.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace WexloHelper {

using platform::xpc::XPCObject;

namespace {

constexpr int exitDone = 0, exitArguments = 2, exitRefused = 3, exitDisabled = 4, exitUsage = 64, exitNoHelper = 69;

constexpr const char* usage =
    "usage: wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] device REF [PROPERTY]\n"
    "       wexlo-script [--bus ADDRESS] [--timeout SECONDS] [--json] set REF pinned|favorite true|false\n";

struct Request {
    std::optional<std::string> bus;
    std::chrono::milliseconds timeout{std::chrono::seconds(150)};
    bool json = false;
    std::vector<std::string> words;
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
        } else if (argument.starts_with("--")) {
            return std::nullopt;
        } else {
            request.words.push_back(argument);
        }
    }
    const auto& words = request.words;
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
        err << usage;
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
