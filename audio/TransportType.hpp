#pragma once

// How a device is connected, from its transport code ('tran'); the raw value
// is the display name.

#include "platform/audio/PropertyAddress.hpp"

#include <functional>
#include <optional>
#include <string>

namespace WexAudio {

enum class TransportType {
    unknown, builtIn, aggregate, autoAggregate, virtual_, pci, usb, fireWire, bluetooth, bluetoothLE, hdmi,
    displayPort, zorPlay, avb, thunderbolt, continuityCaptureWired, continuityCaptureWireless
};

// "Unknown", "Built-In", ... "Continuity Capture (Wireless)".
const std::string& rawValue(TransportType type);
std::optional<TransportType> transportTypeFromRawValue(const std::string& rawValue);
// Any code not in the table gives unknown.
TransportType transportTypeFromCode(platform::audio::FourCharCode code);

} // namespace WexAudio

// Hashing feeds the raw value.
template <>
struct std::hash<WexAudio::TransportType> {
    std::size_t operator()(WexAudio::TransportType type) const noexcept {
        return std::hash<std::string>{}(WexAudio::rawValue(type));
    }
};
