#pragma once

// How a PulseAudio sink or source becomes a device: its UID, transport and
// model UID, from its name and properties (and its card's). Pure functions.

#include "platform/audio/PropertyAddress.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace platform::audio {

struct PulseNode {
    using Properties = std::map<std::string, std::string>;
    // A sink (output) or a source (input).
    bool output = true;
    std::string name{};
    Properties properties{};
    // The owning card's properties; empty when it has none.
    Properties cardProperties{};
};

// "AA:BB:CC:DD:EE:FF" (upper case) from api.bluez5.address (PipeWire), else
// device.string when device.api is "bluez" (PulseAudio), else the same two of
// the card, else a name "bluez_{sink,source,output,input}.XX_XX_XX_XX_XX_XX…".
std::optional<std::string> pulseBluetoothAddress(const PulseNode& node);
// "AA-BB-CC-DD-EE-FF:output" / ":input" for Bluetooth, else the node's name.
std::string pulseDeviceUID(const PulseNode& node);
// The transport code from device.bus ('blue', 'blea', 'usb ', 'pci ' or
// 'bltn', 'hdmi', 'dprt', 'airp'); null and filter nodes 'virt'; else 0.
FourCharCode pulseTransport(const PulseNode& node);

struct BluetoothModel {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};
using BluetoothModelLookup = std::function<std::optional<BluetoothModel>(const std::string& address)>;
// USB: "<product name>:<vvvv>:<pppp>"; Bluetooth: "<pppp> <vvvv>" from the
// look-up; nullopt when the facts are missing.
std::optional<std::string> pulseModelUID(const PulseNode& node, const BluetoothModelLookup& lookup);

} // namespace platform::audio
