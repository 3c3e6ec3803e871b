#pragma once

// Where a picture tile shows the card: in the centre, on the left or on the
// right. One raw value out of range gives none.
//
//   const auto position = proxCardPreviewPosition(0);        // center

#include <QString>

#include <optional>

namespace Wexlo {

enum class ProxCardPreviewPosition : int { center = 0, left = 1, right = 2 };

std::optional<ProxCardPreviewPosition> proxCardPreviewPosition(int rawValue);
// "Center", "Left", "Right".
QString pictureNamePart(ProxCardPreviewPosition position);
QString title(ProxCardPreviewPosition position);
QString selectedLabel(ProxCardPreviewPosition position);

} // namespace Wexlo
