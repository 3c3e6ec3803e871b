/*
 * Reads the DRM connector folders of sysfs and answers questions about displays by their ID.
 * connectors() does the reading, and the lookups by ID, the active set and the UUID query are
 * built on it. No result is kept, so a lookup reads the whole tree again and sees the state of
 * that moment. The two static functions derive identifiers from content alone: a UUID from the
 * EDID bytes and an ID from the connector's name.
 */
#include "platform/display/DrmDisplays.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/display/detail/SysfsNumber.hpp"
#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>

namespace platform::display {

namespace {

using platform::posix::readFirstLine;

// This product's namespace for display UUIDs.
constexpr std::array<std::uint8_t, 16> displayNamespace{
    0x8D, 0xDE, 0xDF, 0x9E, 0xC9, 0x0F, 0x49, 0x34, 0xA4, 0xC6, 0xDF, 0x55, 0xA0, 0x4C, 0xE7, 0xCE};

// An EDID is at most 256 blocks of 128 bytes; anything longer is not one.
constexpr std::size_t maximumEDIDSize = 256 * 128;

std::vector<std::uint8_t> readEDID(const std::filesystem::path& file) {
    // sysfs gives attributes no true size, so the read itself is capped.
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return {};
    // One byte more than the limit is asked for, so a file that is too long shows itself: 32769
    // bytes read means over the 32768 allowed, and the result is empty rather than cut short.
    std::vector<std::uint8_t> bytes(maximumEDIDSize + 1);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto count = static_cast<std::size_t>(stream.gcount());
    if (count > maximumEDIDSize) return {};
    bytes.resize(count);
    return bytes;
}

// "card0-HDMI-A-1" gives "HDMI-A"; none for folders that are not connectors
// ("card0", "renderD128", "version").
std::optional<std::string> connectorTypeOf(const std::string& name) {
    if (name.rfind("card", 0) != 0) return std::nullopt;
    // Skips "card" and then the card number. For "card0-HDMI-A-1" the index stops at 5, on the
    // dash; "card0" runs out of characters there and is refused.
    std::size_t index = 4;
    while (index < name.size() && std::isdigit(static_cast<unsigned char>(name[index]))) ++index;
    if (index == 4 || index >= name.size() || name[index] != '-') return std::nullopt;
    const auto rest = name.substr(index + 1);
    // The last dash is sought because a type may hold dashes itself: "HDMI-A-1" is cut at position
    // 6 and leaves "HDMI-A". A remainder without a dash, or with nothing before it, is no
    // connector.
    const auto dash = rest.rfind('-');
    if (dash == std::string::npos || dash == 0) return std::nullopt;
    return rest.substr(0, dash);
}

} // namespace

bool DisplayConnector::isBuiltIn() const {
    return connectorType == "eDP" || connectorType == "LVDS" || connectorType == "DSI";
}

std::vector<DisplayConnector> DrmDisplays::connectors() const {
    std::vector<DisplayConnector> result;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root_, error)) {
        DisplayConnector connector;
        connector.name = entry.path().filename().string();
        const auto type = connectorTypeOf(connector.name);
        if (!type) continue;
        connector.connectorType = *type;
        const auto folder = entry.path();
        connector.displayID = detail::parseUInt32(readFirstLine(folder / "connector_id"))
                                  .value_or(displayIDForName(connector.name));
        // A file that cannot be read gives an empty optional, which compares unequal, so the
        // connector counts as not connected; the same holds for "enabled" below.
        connector.connected = readFirstLine(folder / "status") == "connected";
        connector.enabled = readFirstLine(folder / "enabled") == "enabled";
        connector.edid = readEDID(folder / "edid");
        result.push_back(std::move(connector));
    }
    // The directory's own order is unspecified. With the sort, the cap in activeDisplayIDs() drops
    // the same connectors each time.
    std::sort(result.begin(), result.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return result;
}

std::optional<DisplayConnector> DrmDisplays::connector(std::uint32_t displayID) const {
    for (auto& connector : connectors()) {
        if (connector.displayID == displayID) return std::move(connector);
    }
    return std::nullopt;
}

std::set<std::uint32_t> DrmDisplays::activeDisplayIDs() const {
    std::set<std::uint32_t> ids;
    for (const auto& connector : connectors()) {
        // The cap is applied in name order, while the returned set is ordered by ID.
        if (ids.size() == maximumActiveDisplays) break;
        if (connector.isActive()) ids.insert(connector.displayID);
    }
    return ids;
}

std::optional<WexBase::UUID> DrmDisplays::displayUUID(std::uint32_t displayID) const {
    const auto found = connector(displayID);
    // Without this check, displays lacking an EDID would share the UUID of an empty input.
    if (!found || found->edid.empty()) return std::nullopt;
    return uuidForEDID(found->edid);
}

bool DrmDisplays::isBuiltInDisplay(std::uint64_t displayID) const {
    // Display IDs are 32-bit; a wider number names no display.
    if (displayID > UINT32_MAX) return false;
    const auto found = connector(static_cast<std::uint32_t>(displayID));
    return found && found->isBuiltIn();
}

WexBase::UUID DrmDisplays::uuidForEDID(const std::vector<std::uint8_t>& edid) {
    // The hash runs over the namespace bytes followed by the EDID, as name-based UUIDs require.
    // Changing either the namespace or this order would change the UUID of every display.
    std::vector<std::uint8_t> input(displayNamespace.begin(), displayNamespace.end());
    input.insert(input.end(), edid.begin(), edid.end());
    const auto hash = platform::crypto::digest(platform::crypto::DigestAlgorithm::sha1, input);
    WexBase::UUID::Bytes bytes{};
    // SHA-1 gives 20 bytes, of which a UUID takes the first 16.
    std::copy_n(hash.begin(), bytes.size(), bytes.begin());
    // The low four bits of the hash survive: 0xAB becomes 0x5B. In byte 8 the low six do: 0xFF
    // becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x50); // version 5
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return WexBase::UUID(bytes);
}

std::uint32_t DrmDisplays::displayIDForName(const std::string& name) {
    // FNV-1a, with the top bit set so that it never meets the small numbers
    // the kernel gives as connector IDs.
    std::uint32_t hash = 2166136261u;
    // The multiplication wraps modulo 2^32, which is well defined for this unsigned type and part
    // of the hash.
    for (const unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash | 0x80000000u;
}

} // namespace platform::display
