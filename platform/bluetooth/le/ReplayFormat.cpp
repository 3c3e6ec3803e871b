#include "platform/bluetooth/le/ReplayFormat.hpp"

#include "WexBase/Hex.hpp"
#include "WexBase/Value.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <string_view>
#include <fmt/format.h>

namespace platform::bluetooth::le {

namespace {

using Json = nlohmann::ordered_json;

constexpr double kLongestReplay = 1e9;

[[noreturn]] void fail(const std::string& message) { throw ReplayFormatError(message); }

// Whether the JSON text opens more than limit arrays and objects inside one
// another (brackets in strings do not count). Checked before parsing: the
// library copies values recursively, and replay files may come from another
// machine.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::string requiredText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) fail(fmt::format("\"{}\" must be a text", key));
    return found->get<std::string>();
}

std::optional<std::string> optionalText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) fail(fmt::format("\"{}\" must be a text", key));
    return found->get<std::string>();
}

BluetoothAddress address(const std::string& text) {
    const auto parsed = BluetoothAddress::fromString(text);
    if (!parsed) fail(fmt::format("\"{}\" is not a Bluetooth address", text));
    return *parsed;
}

AddressType addressType(const Json& object) {
    const auto type = optionalText(object, "type");
    if (!type) return AddressType::publicAddress;
    const auto parsed = addressTypeFromRawValue(*type);
    if (!parsed) fail(fmt::format("\"type\" must be \"public\" or \"random\", not \"{}\"", *type));
    return *parsed;
}

ReplayAdvertisement advertisement(const Json& object) {
    ReplayAdvertisement result;
    result.address = address(requiredText(object, "address"));
    result.type = addressType(object);
    if (const auto rssi = object.find("rssi"); rssi != object.end() && !rssi->is_null()) {
        if (!rssi->is_number_integer() || rssi->get<std::int64_t>() < -128 || rssi->get<std::int64_t>() > 127) {
            fail("\"rssi\" must be a whole number from -128 to 127");
        }
        result.rssi = rssi->get<int>();
    }
    if (const auto text = optionalText(object, "mfg")) {
        const auto data = dataFromHex(*text);
        if (!data) fail("\"mfg\" must be hexadecimal bytes");
        result.manufacturerData = *data;
    }
    result.name = optionalText(object, "name");
    return result;
}

ReplayPaired paired(const Json& object) {
    if (!object.is_object()) fail("\"paired\" must be an object");
    ReplayPaired result;
    result.address = address(requiredText(object, "address"));
    result.alias = optionalText(object, "alias");
    result.modalias = optionalText(object, "modalias");
    if (const auto connected = object.find("connected"); connected != object.end()) {
        if (!connected->is_boolean()) fail("\"connected\" must be true or false");
        result.connected = connected->get<bool>();
    }
    return result;
}

const Json& objectAt(const Json& object, const char* key) {
    static const Json empty = Json::object();
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return empty;
    if (!found->is_object()) fail(fmt::format("\"{}\" must be an object", key));
    return *found;
}

ReplayGattPeripheral gattPeripheral(const Json& object) {
    if (!object.is_object()) fail("\"gatt\" must be an object");
    ReplayGattPeripheral result;
    result.address = address(requiredText(object, "address"));
    result.type = addressType(object);
    result.name = optionalText(object, "name");
    if (const auto connected = object.find("connected"); connected != object.end()) {
        if (!connected->is_boolean()) fail("\"connected\" must be true or false");
        result.connected = connected->get<bool>();
    }
    if (auto connectError = optionalText(object, "connectError")) {
        result.connectError = BluezCallError::fromDBusName(std::move(*connectError));
    }
    for (const auto& [uuid, characteristics] : objectAt(object, "services").items()) {
        ReplayGattPeripheral::Service service{.uuid = uuid};
        if (!characteristics.is_null()) {
            if (!characteristics.is_object()) fail(fmt::format("service \"{}\" must map characteristics to values", uuid));
            service.characteristics.emplace();
            for (const auto& [characteristic, value] : characteristics.items()) {
                const auto data = value.is_string() ? dataFromHex(value.get<std::string>()) : std::nullopt;
                if (!data) fail(fmt::format("the value of \"{}\" must be hexadecimal bytes", characteristic));
                service.characteristics->emplace_back(characteristic, *data);
            }
        }
        result.services.push_back(std::move(service));
    }
    for (const auto& [characteristic, error] : objectAt(object, "readErrors").items()) {
        if (!error.is_string()) fail(fmt::format("the read error of \"{}\" must be a text", characteristic));
        result.readErrors.emplace_back(characteristic, BluezCallError::fromDBusName(error.get<std::string>()));
    }
    return result;
}

} // namespace

std::string hexString(const WexBase::Data& data) {
    std::string text;
    text.reserve(data.size() * 2);
    for (const auto byte : data) WexBase::appendHexByte(text, byte);
    return text;
}

std::optional<WexBase::Data> dataFromHex(const std::string& text) { return WexBase::hexDecoded(text); }

ReplayLine parseReplayLine(const std::string& text) {
    constexpr std::size_t kDepth = WexBase::Value::kMaximumNestingDepth;
    if (nestsDeeperThan(text, kDepth)) fail(fmt::format("nesting deeper than {} levels", kDepth));
    const auto object = Json::parse(text, nullptr, false);
    if (object.is_discarded()) fail("not valid JSON");
    if (!object.is_object()) fail("a line must be a JSON object");
    const auto time = object.find("t");
    // A bound keeps every time representable on the clocks (nanoseconds).
    if (time == object.end() || !time->is_number() || !std::isfinite(time->get<double>()) || time->get<double>() < 0 ||
        time->get<double>() > kLongestReplay) {
        fail("\"t\" must be a number of seconds from 0 to 1e9");
    }
    ReplayLine line;
    line.t = time->get<double>();
    if (const auto state = object.find("state"); state != object.end()) {
        const auto parsed = state->is_string() ? centralStateFromRawValue(state->get<std::string>()) : std::nullopt;
        if (!parsed) fail("\"state\" must be one of unknown, resetting, unsupported, unauthorized, poweredOff, poweredOn");
        line.event = *parsed;
    } else if (const auto pairedEntry = object.find("paired"); pairedEntry != object.end()) {
        line.event = paired(*pairedEntry);
    } else if (object.contains("unpaired")) {
        line.event = ReplayUnpaired{address(requiredText(object, "unpaired"))};
    } else if (const auto gatt = object.find("gatt"); gatt != object.end()) {
        line.event = gattPeripheral(*gatt);
    } else if (object.contains("linkLost")) {
        line.event = ReplayLinkLost{address(requiredText(object, "linkLost"))};
    } else if (object.contains("address")) {
        line.event = advertisement(object);
    } else {
        fail("a line needs \"address\", \"state\", \"paired\", \"unpaired\", \"gatt\" or \"linkLost\"");
    }
    return line;
}

std::vector<ReplayLine> parseReplay(std::istream& input, const std::string& source) {
    std::vector<ReplayLine> lines;
    std::string text;
    std::size_t number = 0;
    double previous = 0;
    while (std::getline(input, text)) {
        ++number;
        if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
        try {
            auto line = parseReplayLine(text);
            if (line.t < previous) fail(fmt::format("\"t\" goes back from {} to {}", previous, line.t));
            previous = line.t;
            lines.push_back(std::move(line));
        } catch (const ReplayFormatError& error) {
            throw ReplayFormatError(fmt::format("{}:{}: {}", source, number, error.errorDescription()));
        }
    }
    if (input.bad()) throw ReplayFormatError(fmt::format("{}: cannot be read", source));
    return lines;
}

std::string formatReplayLine(const ReplayLine& line) {
    Json object;
    object["t"] = line.t;
    std::visit(
        [&](const auto& event) {
            using Event = std::decay_t<decltype(event)>;
            if constexpr (std::is_same_v<Event, ReplayAdvertisement>) {
                object["address"] = event.address.string();
                object["type"] = rawValue(event.type);
                if (event.rssi) object["rssi"] = *event.rssi;
                if (!event.manufacturerData.empty()) object["mfg"] = hexString(event.manufacturerData);
                if (event.name) object["name"] = *event.name;
            } else if constexpr (std::is_same_v<Event, CentralState>) {
                object["state"] = rawValue(event);
            } else if constexpr (std::is_same_v<Event, ReplayPaired>) {
                Json paired;
                paired["address"] = event.address.string();
                if (event.alias) paired["alias"] = *event.alias;
                if (event.modalias) paired["modalias"] = *event.modalias;
                paired["connected"] = event.connected;
                object["paired"] = std::move(paired);
            } else if constexpr (std::is_same_v<Event, ReplayUnpaired>) {
                object["unpaired"] = event.address.string();
            } else if constexpr (std::is_same_v<Event, ReplayGattPeripheral>) {
                Json gatt;
                gatt["address"] = event.address.string();
                gatt["type"] = rawValue(event.type);
                if (event.name) gatt["name"] = *event.name;
                gatt["connected"] = event.connected;
                if (event.connectError) gatt["connectError"] = event.connectError->name;
                Json services = Json::object();
                for (const auto& service : event.services) {
                    if (!service.characteristics) {
                        services[service.uuid] = nullptr;
                        continue;
                    }
                    Json characteristics = Json::object();
                    for (const auto& [uuid, value] : *service.characteristics) characteristics[uuid] = hexString(value);
                    services[service.uuid] = std::move(characteristics);
                }
                gatt["services"] = std::move(services);
                Json errors = Json::object();
                for (const auto& [uuid, error] : event.readErrors) errors[uuid] = error.name;
                gatt["readErrors"] = std::move(errors);
                object["gatt"] = std::move(gatt);
            } else {
                object["linkLost"] = event.address.string();
            }
        },
        line.event);
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace platform::bluetooth::le
