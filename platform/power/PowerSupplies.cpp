#include "platform/power/PowerSupplies.hpp"

#include <algorithm>
#include <fstream>

namespace platform::power {

namespace {

std::optional<std::string> firstLine(const std::filesystem::path& file) {
    std::ifstream stream(file);
    std::string line;
    if (!stream || !std::getline(stream, line)) return std::nullopt;
    return line;
}

} // namespace

std::vector<PowerSupply> PowerSupplies::all() const {
    std::vector<PowerSupply> supplies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        PowerSupply supply{entry.path().filename().string(), firstLine(entry.path() / "type"), std::nullopt};
        if (const auto online = firstLine(entry.path() / "online")) {
            if (*online == "1") supply.online = true;
            if (*online == "0") supply.online = false;
        }
        supplies.push_back(std::move(supply));
    }
    std::sort(supplies.begin(), supplies.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return supplies;
}

std::optional<bool> PowerSupplies::mainsOnline() const {
    std::optional<bool> online;
    for (const auto& supply : all()) {
        if (supply.type != "Mains" || !supply.online) continue;
        online = online.value_or(false) || *supply.online;
    }
    return online;
}

} // namespace platform::power
