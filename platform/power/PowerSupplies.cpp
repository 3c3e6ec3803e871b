/*
 * Reads each supply folder into a record of optional values and answers adapter questions from
 * those records. A missing or odd value leaves only its own field empty, so the supply is still
 * listed. Each question reads the whole folder again, so two of them may see different states.
 */
#include "platform/power/PowerSupplies.hpp"

#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <string_view>

namespace platform::power {

namespace {

using platform::posix::readFirstLine;

std::optional<bool> anyOnline(const std::vector<PowerSupply>& supplies, std::initializer_list<std::string_view> types) {
    std::optional<bool> online;
    for (const auto& supply : supplies) {
        if (!supply.type || !supply.online) continue;
        if (std::find(types.begin(), types.end(), *supply.type) == types.end()) continue;
        // The first supply that counts turns none into a value, and one that is online settles it:
        // 0 then 1 gives false, then true.
        online = online.value_or(false) || *supply.online;
    }
    return online;
}

} // namespace

std::optional<std::int64_t> wholePercent(const std::optional<std::string>& text) {
    // Three characters at most, all digits as checked next, keep stoll from throwing. "007" passes
    // as 7, while "101" fails the range check.
    if (!text || text->empty() || text->size() > 3) return std::nullopt;
    if (!std::all_of(text->begin(), text->end(), [](unsigned char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto value = std::stoll(*text);
    if (value > 100) return std::nullopt;
    return value;
}

std::vector<PowerSupply> PowerSupplies::all() const {
    std::vector<PowerSupply> supplies;
    std::error_code error;
    // With the error code, a missing root gives an empty range instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        PowerSupply supply;
        supply.name = entry.path().filename().string();
        supply.type = readFirstLine(entry.path() / "type");
        if (const auto online = readFirstLine(entry.path() / "online")) {
            // Other texts, such as "2", leave the state unknown.
            if (*online == "1") supply.online = true;
            if (*online == "0") supply.online = false;
        }
        supply.capacity = wholePercent(readFirstLine(entry.path() / "capacity"));
        supply.status = readFirstLine(entry.path() / "status");
        supply.scope = readFirstLine(entry.path() / "scope");
        supply.serialNumber = readFirstLine(entry.path() / "serial_number");
        supplies.push_back(std::move(supply));
    }
    // Directory order is unspecified, so sorting keeps results comparable between reads.
    std::sort(supplies.begin(), supplies.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return supplies;
}

std::optional<bool> PowerSupplies::mainsOnline() const { return anyOnline(all(), {"Mains"}); }

std::optional<bool> PowerSupplies::adapterOnline() const { return anyOnline(all(), {"Mains", "USB"}); }

} // namespace platform::power
