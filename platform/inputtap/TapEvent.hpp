#pragma once

// What an event tap hands its callback: key-downs and key-ups of ordinary
// keys, system-defined events (the media keys, as auxiliary-control events)
// and the notice that the system disabled the tap. The numbers are the event
// types and flag bits that the key interceptor's contract speaks in, so the
// deciding code reads the same whichever source fed it.
//
//   TapEvent event{.type = TapEventType::systemDefined, .subtype = kAuxControlButtonsSubtype,
//                  .data1 = auxControlData(0, kAuxKeyDown, false)};

#include <cstdint>

namespace platform::inputtap {

enum class TapEventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    systemDefined = 14,
    // Not events of a device: the tap was disabled, it delivers nothing more
    // until enabled again.
    tapDisabledByTimeout = 0xFFFFFFFEu,
    tapDisabledByUserInput = 0xFFFFFFFFu,
};

// The subtype of system-defined events that carry the auxiliary control
// buttons (volume, brightness, mute).
inline constexpr std::int16_t kAuxControlButtonsSubtype = 8;
// Key states in bits 8 to 15 of an auxiliary-control event's data1.
inline constexpr std::uint32_t kAuxKeyDown = 10;
inline constexpr std::uint32_t kAuxKeyUp = 11;

// Modifier flags, device-independent bits (mask 0xffff0000).
inline constexpr std::uint64_t kAlphaShiftFlag = 0x10000;
inline constexpr std::uint64_t kShiftFlag = 0x20000;
inline constexpr std::uint64_t kControlFlag = 0x40000;
inline constexpr std::uint64_t kAlternateFlag = 0x80000;
inline constexpr std::uint64_t kCommandFlag = 0x100000;
inline constexpr std::uint64_t kDeviceIndependentFlagsMask = 0xffff0000;

struct TapEvent {
    TapEventType type = TapEventType::keyDown;
    // systemDefined only.
    std::int16_t subtype = 0;
    std::uint32_t data1 = 0;
    // keyDown and keyUp only: the keyboard key code and the autorepeat field.
    std::int64_t keyCode = 0;
    bool autorepeat = false;
    std::uint64_t flags = 0;
    // The producing device's sender identifier, 0 when unknown.
    std::uint64_t senderID = 0;

    bool operator==(const TapEvent&) const = default;
};

// data1 of an auxiliary-control event: key code in bits 16 to 31, key state
// in bits 8 to 15, repeat in bit 0.
constexpr std::uint32_t auxControlData(std::uint32_t keyCode, std::uint32_t keyState, bool isRepeat) {
    return (keyCode & 0xffffu) << 16 | (keyState & 0xffu) << 8 | (isRepeat ? 1u : 0u);
}

// What the callback decides for an event.
enum class TapVerdict { pass, swallow };

} // namespace platform::inputtap
