#pragma once

// What a picture tile shows: the card size (large, small) or the HUD kind
// (the system's, ours). The raw values are stored by hosts; one out of range
// gives none.
//
//   const auto style = proxCardPreviewStyle(1);              // small
//   pictureNamePart(ProxCardPreviewStyle::actionHUD);        // "Small"

#include <QString>

#include <optional>

namespace Wexlo {

enum class ProxCardPreviewStyle : int { large = 0, small = 1, systemHUD = 2, actionHUD = 3 };

std::optional<ProxCardPreviewStyle> proxCardPreviewStyle(int rawValue);
// The style's part of a picture's name: "Large", "Small", "MacHUD", and
// "Small" again for our HUD.
QString pictureNamePart(ProxCardPreviewStyle style);
// The tile's title ("Large", "Small", "macOS", "Wexlo") and its label when chosen.
QString title(ProxCardPreviewStyle style);
QString selectedLabel(ProxCardPreviewStyle style);

} // namespace Wexlo
