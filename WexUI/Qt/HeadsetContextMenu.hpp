#pragma once

// A headset's context menu as a QMenu: its items' titles as plain text
// (never shortcuts), at the point or, without one, at the pointer. Choosing
// an item runs it. Nothing is shown without a display (the offscreen
// platform, or no screen).
//
//   WexServicesCoordinator coordinator(options, [](auto items, auto at) {
//       platform::dispatch::postToMain([items, at] { presentHeadsetContextMenu(items, at); });
//   });

#include "WexUI/Coordinator/HelperDeviceActions.hpp"

#include <optional>
#include <vector>

class QMenu;

namespace WexUI {

// On the Qt thread. The menu it shows (none without a display) deletes itself when closed.
QMenu* presentHeadsetContextMenu(const std::vector<HeadsetMenuItem>& items, const std::optional<ScreenPoint>& at);

} // namespace WexUI
