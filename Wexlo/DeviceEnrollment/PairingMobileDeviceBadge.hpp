#pragma once

// The status badge of PairingMobileDeviceIconView and the styles of the whole
// icon, by the pairing view's latest event (none before the first).
//
// From platform level 26.0 on (SoftwareVersion::currentOS(), or the level
// given) a paired device's badge is hidden and a checkmark draws itself in
// over the icon instead; below it the paired badge is the plain checkmark.
// Symbols are the project's own pictures (qrc:/wexlo-qml/.../symbols/<name>.svg).

#include "mobile-device-client/Pairing/MobileDevicePairingSessionEvent.hpp"

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <optional>
#include <string>

namespace Wexlo {

struct PairingMobileDeviceBadge {
    enum class Kind { none, symbol, progress };
    // Primary and secondary styles: the hierarchical ones, or the colour at
    // full and at 50 % opacity.
    enum class Tint { hierarchical, green, red };

    Kind kind = Kind::none;
    std::string symbol{};
    bool shakes = false;
    Tint tint = Tint::hierarchical;
    // The badge's opacity (0 for paired while the checkmark draws in).
    double opacity = 1;
    // The draw-on checkmark is there at all (26.0 and later), and drawn.
    bool hasDrawOnCheckmark = false;
    bool checkmarkDrawn = false;

    static PairingMobileDeviceBadge forState(
        const std::optional<WexIMDClient::MobileDevicePairingSessionEvent>& state,
        const LodoFoundation::SoftwareVersion& platformLevel = LodoFoundation::SoftwareVersion::currentOS());

    friend bool operator==(const PairingMobileDeviceBadge&, const PairingMobileDeviceBadge&) = default;
};

} // namespace Wexlo
