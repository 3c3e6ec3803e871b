/*
 * Supplies default icons for whatever can name its artwork selector. Both virtual methods ask the
 * subclass's iconAssetSelector() and pass on only its kind, so model and colour change nothing
 * here. symbolName() then looks up a theme symbol, and glyph() draws pixels afresh on each call.
 */
#include "WexUI/DeviceList/DeviceIconContainer.hpp"

namespace WexUI {

using WexFoundation::Battery;
using WexFoundation::DeviceKind;

// The position is the caller's, not the selector's: a row standing for the left bud still gives
// the case symbol when asked for the case.
std::optional<std::string> DeviceIconContainer::systemImageName(Battery::Position position) const {
    return symbolName(iconAssetSelector().kind, position);
}

platform::display::Bitmap DeviceIconContainer::iconImage() const { return glyph(iconAssetSelector().kind); }

std::optional<std::string> DeviceIconContainer::symbolName(DeviceKind kind, Battery::Position position) {
    switch (kind) {
    case DeviceKind::headset:
        switch (position) {
        case Battery::Position::chargingCase: return "audio-headphones-case";
        case Battery::Position::leftBud:
        case Battery::Position::rightBud: return "audio-headphones-bud";
        case Battery::Position::main: return "audio-headphones";
        }
        // Reached by a position without a case above, which then draws as the whole headset.
        return "audio-headphones";
    case DeviceKind::mobile: return "phone";
    case DeviceKind::accessory: return "input-keyboard";
    case DeviceKind::host:
    case DeviceKind::mac: return "computer";
    }
    return std::nullopt;
}

platform::display::Bitmap DeviceIconContainer::glyph(DeviceKind kind) {
    constexpr int size = 32;
    platform::display::Bitmap bitmap{size, size, std::vector<std::uint32_t>(size * size, 0)};
    // A disc for headsets, a tall bar for phones, a wide bar for accessories
    // and a screen-shaped block for computers: enough to tell them apart.
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // The centre is pixel (16, 16), so the disc's radius of 14 spans 2 to 30 on both axes.
            const int dx = x - size / 2;
            const int dy = y - size / 2;
            bool inside = false;
            switch (kind) {
            case DeviceKind::headset: inside = dx * dx + dy * dy <= 14 * 14; break;
            case DeviceKind::mobile: inside = x >= 10 && x < 22 && y >= 2 && y < 30; break;
            case DeviceKind::accessory: inside = x >= 2 && x < 30 && y >= 10 && y < 22; break;
            case DeviceKind::host:
            case DeviceKind::mac: inside = x >= 3 && x < 29 && y >= 5 && y < 24; break;
            }
            // Pixels are stored row by row: (16, 2) is at 2 * 32 + 16 = 80.
            if (inside) bitmap.pixels[static_cast<std::size_t>(y * size + x)] = 0xFF000000u;
        }
    }
    return bitmap;
}

} // namespace WexUI
