#pragma once

// Turns evdev key events into the tap's events. Only the five media keys are
// decoded (into auxiliary-control events); every other key passes through
// undecoded, so the tap never examines a keyboard's other keys.
//
//   if (auto event = EvdevDecoder::decode(record, modifiers, senderID)) verdict = callback(*event);

#include "platform/inputtap/TapEvent.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <linux/input.h>

namespace platform::inputtap {

struct EvdevDecoder {
    // The auxiliary key type (sound up 0, sound down 1, brightness up 2,
    // brightness down 3, mute 7) of an evdev key code; nullopt for others.
    static std::optional<std::uint32_t> auxKeyType(std::uint16_t keyCode);

    // A systemDefined event for a media key's press (value 1), repeat (2) or
    // release (0); nullopt for every other record.
    static std::optional<TapEvent> decode(const input_event& record, std::uint64_t modifierFlags,
                                          std::uint64_t senderID);

    // The modifier flags held in a key-state bitmap (EVIOCGKEY's answer,
    // bit n for key code n): either Shift, Control, Alt, Super.
    static std::uint64_t modifierFlags(std::span<const std::uint8_t> keyBits);

    // Whether bit `key` is set in a key bitmap (false past its end).
    static bool isKeySet(std::span<const std::uint8_t> keyBits, unsigned key);

    // A 64-bit hash of bus, vendor, product and phys; 0 when all are unknown.
    static std::uint64_t senderIdentifier(const input_id& id, std::string_view phys);
};

} // namespace platform::inputtap
