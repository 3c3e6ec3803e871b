/*
 * Four independent rules each map one kind of evidence (icon, class of device, name, LE
 * appearance) to a category text. A rule that recognises nothing returns none rather than a
 * default, so a caller can try the next one.
 */
#include "classic-service/Peers/ClassicAccessoryCategoryRules.hpp"

#include "WexFoundation/Device/ClassicAccessoryCategory.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

namespace ClassicPeerAgent {

namespace {

using WexFoundation::ClassicAccessoryCategory;

std::string text(ClassicAccessoryCategory category) { return std::string(WexFoundation::rawValue(category)); }

} // namespace

std::optional<std::string> categoryForIcon(std::string_view icon) {
    static const std::pair<std::string_view, ClassicAccessoryCategory> table[] = {
        {"computer", ClassicAccessoryCategory::computer},
        {"phone", ClassicAccessoryCategory::phone},
        {"audio-headset", ClassicAccessoryCategory::headphone},
        {"audio-headphones", ClassicAccessoryCategory::headphone},
        {"input-keyboard", ClassicAccessoryCategory::keyboard},
        {"input-mouse", ClassicAccessoryCategory::mouse},
        {"input-gaming", ClassicAccessoryCategory::gameController},
    };
    for (const auto& [name, category] : table) {
        // The match is exact and case-sensitive, so a longer or differently cased icon name gives
        // none.
        if (name == icon) return text(category);
    }
    return std::nullopt;
}

std::optional<std::string> categoryForClassOfDevice(std::uint32_t classOfDevice, bool supportsHeadsetProtocol) {
    // Example: 0x2540 gives major 0x25 & 0x1F = 5 and minor 0x950 & 0x3F = 0x10, a keyboard.
    const auto major = (classOfDevice >> 8) & 0x1F;
    const auto minor = (classOfDevice >> 2) & 0x3F;
    if (major == 4) return text(ClassicAccessoryCategory::headphone);
    if (major == 5) {
        switch (minor) {
        case 0x10: return text(ClassicAccessoryCategory::keyboard);
        case 0x20: return text(ClassicAccessoryCategory::mouse);
        case 0x25: return text(ClassicAccessoryCategory::trackpad);
        // A peripheral with another minor value stops here, so the headset flag below is not
        // consulted for it.
        default: return std::nullopt;
        }
    }
    if (supportsHeadsetProtocol) return text(ClassicAccessoryCategory::headphone);
    return std::nullopt;
}

std::optional<std::string> categoryForName(std::string_view name) {
    std::string lower(name);
    // The parameter is unsigned because tolower is undefined for negative values, which bytes of
    // non-ASCII names can be where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // The order decides names that match twice: "Keyboard with Trackpad" becomes a trackpad.
    if (lower.find("mouse") != std::string::npos) return text(ClassicAccessoryCategory::mouse);
    if (lower.find("trackpad") != std::string::npos) return text(ClassicAccessoryCategory::trackpad);
    if (lower.find("keyboard") != std::string::npos) return text(ClassicAccessoryCategory::keyboard);
    return std::nullopt;
}

std::optional<std::string> categoryForAppearance(std::uint16_t appearance) {
    switch (appearance) {
    case 0x03C1: return text(ClassicAccessoryCategory::keyboard);
    case 0x03C2: return text(ClassicAccessoryCategory::mouse);
    // Joystick and gamepad share one category.
    case 0x03C3:
    case 0x03C4: return text(ClassicAccessoryCategory::gameController);
    default: return std::nullopt;
    }
}

} // namespace ClassicPeerAgent
