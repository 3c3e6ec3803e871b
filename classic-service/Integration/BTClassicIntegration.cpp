/*
 * Resolves a device identifier to a Bluetooth address, from the current device list first and the
 * stored preferences second.
 */
#include "classic-service/Integration/BTClassicIntegration.hpp"

#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"

#include <algorithm>
#include <cctype>

namespace ClassicPeerAgent {

namespace {

// Works byte by byte on its own copy; the unsigned char keeps negative values away from the C
// functions.
std::string mapped(std::string text, int (*change)(int)) {
    std::ranges::transform(text, text.begin(), [change](unsigned char c) { return static_cast<char>(change(c)); });
    return text;
}

bool sameIgnoringCase(const std::string& a, const std::string& b) {
    return mapped(a, ::tolower) == mapped(b, ::tolower) || mapped(a, ::toupper) == mapped(b, ::toupper);
}

} // namespace

std::optional<WexFoundation::WCBluetoothAddress> BTClassicIntegration::address(const std::string& identifier) const {
    // The loop runs over a copy of the list, and the preferences are asked only when no record
    // matches.
    for (const auto& record : allDevices()) {
        if (sameIgnoringCase(record.identifier, identifier)) return WexFoundation::WCBluetoothAddress(record.address);
    }
    const auto text = preferencesManager().addressForPeripheralWithIdentifier(identifier);
    if (!text) return std::nullopt;
    return WexFoundation::WCBluetoothAddress(*text);
}


} // namespace ClassicPeerAgent
