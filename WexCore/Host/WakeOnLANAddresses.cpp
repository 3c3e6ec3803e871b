/*
 * Gathers addresses from two sources into one ordered set. The walk over the interface folder
 * comes first: it reads each accepted interface's address file and remembers the interface's name.
 * The pass over the address records then takes only records whose name was remembered, so the two
 * passes cannot be swapped. Both sources go through normalizedWakeOnLANAddress, which gives the
 * set one spelling per address and so lets it drop duplicates.
 */
#include "WexCore/Host/WakeOnLANAddresses.hpp"

#include "WexBase/Hex.hpp"
#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <array>
#include <set>

namespace WexCore {

namespace {

using platform::posix::readFirstLine;

// Writes two digits for each byte, high half first, so 0x0a becomes "0a" and keeps its leading
// zero.
std::string format(const std::array<std::uint8_t, 6>& bytes) {
    std::string text;
    constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        if (index > 0) text += ':';
        text += kDigits[bytes[index] >> 4];
        text += kDigits[bytes[index] & 0xF];
    }
    return text;
}

// Ethernet backed by a device, or Wi-Fi.
bool isWiredOrWireless(const std::filesystem::path& interface) {
    std::error_code error;
    if (std::filesystem::exists(interface / "wireless", error) || std::filesystem::exists(interface / "phy80211", error)) {
        return true;
    }
    // The error argument makes exists answer false on a failed lookup instead of throwing.
    return readFirstLine(interface / "type") == "1" && std::filesystem::exists(interface / "device", error);
}

} // namespace

std::optional<std::string> normalizedWakeOnLANAddress(std::string_view text) {
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == '-' || c == '.') continue;
        // The cast to unsigned char is needed because tolower is undefined for negative char
        // values.
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Checked before the loop below, which reads digits 0 to 11 without testing bounds.
    if (digits.size() != 12) return std::nullopt;
    std::array<std::uint8_t, 6> bytes{};
    for (std::size_t index = 0; index < bytes.size(); ++index) {
        const int high = WexBase::hexDigitValue(digits[2 * index]);
        const int low = WexBase::hexDigitValue(digits[2 * index + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "f0" gives 15 * 16 + 0 = 240.
        bytes[index] = static_cast<std::uint8_t>(high * 16 + low);
    }
    const auto all = [&](std::uint8_t value) {
        return std::all_of(bytes.begin(), bytes.end(), [value](std::uint8_t byte) { return byte == value; });
    };
    // The lowest bit of the first byte marks a group address: 01 has it set and is refused, aa has
    // it clear and passes.
    if (all(0x00) || all(0xFF) || (bytes[0] & 0x01) != 0) return std::nullopt;
    return format(bytes);
}

std::vector<std::string> getWakeOnLANMACAddresses(
    const std::filesystem::path& netClassRoot,
    const std::optional<std::vector<WexFoundation::WakeOnLAN::InterfaceAddress>>& interfaces) {
    std::set<std::string> addresses;
    std::set<std::string> names;
    std::error_code error;
    // When the folder cannot be opened, the iterator starts at its end. No name is remembered
    // then, so the records below add nothing either.
    for (const auto& entry : std::filesystem::directory_iterator(netClassRoot, error)) {
        if (!isWiredOrWireless(entry.path())) continue;
        // Remembered before the address file is read, so a record can still supply the address
        // when the file is missing or refused.
        names.insert(entry.path().filename().string());
        if (const auto text = readFirstLine(entry.path() / "address")) {
            if (auto address = normalizedWakeOnLANAddress(*text)) addresses.insert(std::move(*address));
        }
    }
    for (const auto& record : interfaces.value_or(std::vector<WexFoundation::WakeOnLAN::InterfaceAddress>{})) {
        if (!record.hardwareAddress || record.hardwareAddress->size() != 6 || !names.count(record.name)) continue;
        std::array<std::uint8_t, 6> bytes{};
        std::copy_n(record.hardwareAddress->begin(), bytes.size(), bytes.begin());
        // Going back through text applies the same all-zero, broadcast and group refusals to the
        // records.
        if (auto address = normalizedWakeOnLANAddress(format(bytes))) addresses.insert(std::move(*address));
    }
    return {addresses.begin(), addresses.end()};
}

std::vector<std::string> getWakeOnLANMACAddresses() {
    return getWakeOnLANMACAddresses("/sys/class/net", WexFoundation::WakeOnLAN::systemInterfaceAddresses());
}

} // namespace WexCore
