#include "platform/power/AccessoryPowerSources.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace platform::power {

namespace {

using WexBase::Value;
using Interfaces = std::map<std::string, std::map<std::string, sdbus::Variant>>;

std::optional<std::string> firstLineOf(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// A stable number per accessory, so that consumers see the same source again.
std::int64_t powerSourceNumber(const std::string& identifier) {
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : identifier) hash = (hash ^ c) * 16777619u;
    return static_cast<std::int64_t>(hash & 0x7FFFFFFF);
}

Value::Dictionary baseDescription(const std::string& identifier, const std::string& name, const std::string& transport,
                                  std::int64_t percentage, bool charging) {
    return Value::Dictionary{
        {"Name", name},
        {"Type", "Accessory Source"},
        {"Transport Type", transport},
        {"Power Source ID", powerSourceNumber(identifier)},
        {"Power Source State", charging ? "AC Power" : "Battery Power"},
        {"Current Capacity", percentage},
        {"Max Capacity", std::int64_t{100}},
        {"Is Charging", charging},
        {"Part Identifier", "Single"},
        {"Accessory Identifier", identifier},
    };
}

template <class T>
std::optional<T> property(const std::map<std::string, sdbus::Variant>& properties, const char* name) {
    const auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>()) return std::nullopt;
    return found->second.get<T>();
}

// "bluetooth:v004Cp200Ed0100" or "usb:v05ACp0265d...": vendor, product and
// the vendor identifier's source (1 Bluetooth SIG, 2 USB).
void addModalias(Value::Dictionary& description, const std::string& modalias) {
    static const std::regex pattern("^(bluetooth|usb):v([0-9A-Fa-f]{4})p([0-9A-Fa-f]{4})");
    std::smatch match;
    if (!std::regex_search(modalias, match, pattern)) return;
    description.set("Vendor ID", static_cast<std::int64_t>(std::stoul(match[2], nullptr, 16)));
    description.set("Product ID", static_cast<std::int64_t>(std::stoul(match[3], nullptr, 16)));
    description.set("Vendor ID Source", std::int64_t{match[1] == "bluetooth" ? 1 : 2});
}

std::vector<Value::Dictionary> bluezBatteries(std::chrono::milliseconds timeout) {
    std::vector<Value::Dictionary> descriptions;
    std::map<sdbus::ObjectPath, Interfaces> objects;
    try {
        auto connection = sdbus::createSystemBusConnection();
        auto proxy = sdbus::createProxy(*connection, "org.bluez", "/");
        proxy->callMethod("GetManagedObjects")
            .onInterface("org.freedesktop.DBus.ObjectManager")
            .withTimeout(std::chrono::duration_cast<std::chrono::microseconds>(timeout))
            .storeResultsTo(objects);
    } catch (const sdbus::Error&) {
        return descriptions; // no BlueZ: no Bluetooth batteries
    }
    for (const auto& [path, interfaces] : objects) {
        const auto battery = interfaces.find("org.bluez.Battery1");
        const auto device = interfaces.find("org.bluez.Device1");
        if (battery == interfaces.end() || device == interfaces.end()) continue;
        const auto percentage = property<std::uint8_t>(battery->second, "Percentage");
        const auto address = property<std::string>(device->second, "Address");
        if (!percentage || !address) continue;
        const auto name = property<std::string>(device->second, "Alias").value_or(*address);
        auto description = baseDescription(upper(*address), name, "Bluetooth", std::min<std::int64_t>(*percentage, 100), false);
        if (const auto modalias = property<std::string>(device->second, "Modalias")) addModalias(description, *modalias);
        descriptions.push_back(std::move(description));
    }
    return descriptions;
}

} // namespace

std::optional<std::vector<Value::Dictionary>> SystemAccessoryPowerSources::read() {
    std::vector<Value::Dictionary> descriptions;
    if (options_.useSystemBus) descriptions = bluezBatteries(options_.busTimeout);
    std::set<std::string> fromBluez;
    for (const auto& description : descriptions) fromBluez.insert(*description.find("Accessory Identifier")->stringValue());

    std::error_code error;
    std::filesystem::directory_iterator entries(options_.powerSupplyRoot, error);
    if (error) return std::nullopt;
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : entries) folders.push_back(entry.path());
    std::sort(folders.begin(), folders.end());
    static const std::regex addressPattern("([0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){5})");
    for (const auto& folder : folders) {
        if (firstLineOf(folder / "scope") != "Device") continue;
        const auto capacity = firstLineOf(folder / "capacity");
        if (!capacity || capacity->empty() || !std::all_of(capacity->begin(), capacity->end(), ::isdigit)) continue;
        const auto supply = folder.filename().string();
        std::smatch match;
        const bool bluetooth = std::regex_search(supply, match, addressPattern);
        const std::string identifier = bluetooth ? upper(match[1]) : supply;
        if (fromBluez.count(identifier)) continue; // BlueZ described this accessory already
        const auto name = firstLineOf(folder / "model_name").value_or(supply);
        descriptions.push_back(baseDescription(identifier, name, bluetooth ? "Bluetooth" : "USB",
                                               std::min<std::int64_t>(std::stoll(capacity->substr(0, 3)), 100),
                                               firstLineOf(folder / "status") == "Charging"));
    }
    return descriptions;
}

} // namespace platform::power
