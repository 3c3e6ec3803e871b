#pragma once

// The rules that name an accessory's category (raw texts of
// ClassicAccessoryCategory) from what the stack says of a device.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ClassicPeerAgent {

// BlueZ's icon name, standing for the stack's device type: "computer",
// "phone", "audio-headset", "audio-headphones", "input-keyboard",
// "input-mouse", "input-gaming". Others give none ("input-tablet" is a
// drawing tablet, not "Tablet").
std::optional<std::string> categoryForIcon(std::string_view icon);

// By class of device: major (cod >> 8) & 0x1F, minor (cod >> 2) & 0x3F.
// Audio/video is "Headphone"; a peripheral is "Keyboard" (minor 0x10),
// "Mouse" (0x20) or "Trackpad" (0x25), else none; any other major class is
// "Headphone" only for a device that supports the headset's own protocol.
std::optional<std::string> categoryForClassOfDevice(std::uint32_t classOfDevice, bool supportsHeadsetProtocol);

// The lower-cased name containing "mouse", "trackpad" or "keyboard", tested
// in that order.
std::optional<std::string> categoryForName(std::string_view name);

// An LE HID appearance: keyboard, mouse, joystick or gamepad.
std::optional<std::string> categoryForAppearance(std::uint16_t appearance);

} // namespace ClassicPeerAgent
