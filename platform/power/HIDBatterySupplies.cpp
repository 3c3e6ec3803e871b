#include "platform/power/HIDBatterySupplies.hpp"

#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>

namespace platform::power {

namespace {

bool isHIDBatteryName(const std::string& name) {
    return name.starts_with("hid-") && name.ends_with("-battery") && name.size() > 12;
}

template <typename T>
std::optional<T> hexadecimal(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// HID_ID=BBBB:VVVVVVVV:PPPPPPPP
bool parseHIDID(std::string_view text, HIDBatterySupply& supply) {
    const auto first = text.find(':');
    const auto second = text.find(':', first == std::string_view::npos ? first : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    const auto bus = hexadecimal<std::uint16_t>(text.substr(0, first));
    const auto vendor = hexadecimal<std::uint32_t>(text.substr(first + 1, second - first - 1));
    const auto product = hexadecimal<std::uint32_t>(text.substr(second + 1));
    if (!bus || !vendor || !product) return false;
    supply.bus = *bus;
    supply.vendor = *vendor;
    supply.product = *product;
    return true;
}

} // namespace

std::optional<HIDBatterySupply> HIDBatterySupplies::read(const std::filesystem::path& folder) {
    std::ifstream uevent(folder / "device" / "uevent");
    if (!uevent) return std::nullopt;
    HIDBatterySupply supply;
    supply.path = folder;
    bool identified = false;
    for (std::string line; std::getline(uevent, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view key(line.data(), equals);
        const std::string_view value = std::string_view(line).substr(equals + 1);
        if (key == "HID_ID") identified = parseHIDID(value, supply);
        if (key == "HID_NAME") supply.name = value;
        if (key == "HID_UNIQ") supply.uniq = value;
    }
    if (!identified) return std::nullopt;
    supply.capacity = posix::readFirstLine(folder / "capacity");
    supply.status = posix::readFirstLine(folder / "status");
    return supply;
}

std::vector<HIDBatterySupply> HIDBatterySupplies::all() const {
    std::vector<HIDBatterySupply> supplies;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        if (!isHIDBatteryName(entry.path().filename().string())) continue;
        if (auto supply = read(entry.path())) supplies.push_back(std::move(*supply));
    }
    std::ranges::sort(supplies, [](const auto& a, const auto& b) { return a.path.filename() < b.path.filename(); });
    return supplies;
}

} // namespace platform::power
