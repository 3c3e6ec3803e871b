#pragma once

// Whatever shows a device icon: the selector of its artwork, the symbol that
// draws it for one battery position, and its picture (Qt-free pixels; the
// user-interface layer turns them into images).
//
// The picture here is the built-in glyph of the selector's kind: this
// platform has no per-model device artwork.

#include "WexUI/DeviceList/DeviceAssetSelector.hpp"

#include "platform/display/Bitmap.hpp"

#include <optional>
#include <string>

namespace WexUI {

class DeviceIconContainer {
public:
    virtual ~DeviceIconContainer() = default;
    virtual DeviceAssetSelector iconAssetSelector() const = 0;
    // The icon theme's symbol for the device and position; none when it has none.
    virtual std::optional<std::string> systemImageName(WexFoundation::Battery::Position position) const;
    virtual platform::display::Bitmap iconImage() const;

    // The symbol for a kind of device and a battery position.
    static std::optional<std::string> symbolName(WexFoundation::DeviceKind kind, WexFoundation::Battery::Position position);
    // A 32 x 32 glyph for the kind, opaque black on transparent.
    static platform::display::Bitmap glyph(WexFoundation::DeviceKind kind);
};

} // namespace WexUI
