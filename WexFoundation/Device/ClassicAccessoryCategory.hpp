#pragma once

// The category of a Bluetooth Classic accessory; its raw texts are those of
// the power-source descriptions. Coded and hashed by its raw text.

#include "WexFoundation/Records/EnumTable.hpp"

namespace WexFoundation {

enum class ClassicAccessoryCategory {
    audioBatteryCase, gameController, speaker, headphone, headset, hearingAid, watch, batteryCase,
    keyboard, trackpad, mouse, pencil, unknown, phone, tablet, computer,
};

template <>
struct EnumTraits<ClassicAccessoryCategory> {
    using C = ClassicAccessoryCategory;
    static constexpr std::string_view typeName = "ClassicAccessoryCategory";
    static constexpr EnumCase<C, std::string_view> cases[] = {
        {C::audioBatteryCase, "Audio Battery Case", "audioBatteryCase"},
        {C::gameController, "Game Controller", "gameController"},
        {C::speaker, "Speaker", "speaker"},
        {C::headphone, "Headphone", "headphone"},
        {C::headset, "Headset", "headset"},
        {C::hearingAid, "HearingAid", "hearingAid"},
        {C::watch, "Watch", "watch"},
        {C::batteryCase, "Battery Case", "batteryCase"},
        {C::keyboard, "Keyboard", "keyboard"},
        {C::trackpad, "Trackpad", "trackpad"},
        {C::mouse, "Mouse", "mouse"},
        {C::pencil, "Pencil", "pencil"},
        {C::unknown, "Unknown", "unknown"},
        {C::phone, "Phone", "phone"},
        {C::tablet, "Tablet", "tablet"},
        {C::computer, "Computer", "computer"},
    };
};

inline std::string_view description(ClassicAccessoryCategory category) { return rawValue(category); }

} // namespace WexFoundation
