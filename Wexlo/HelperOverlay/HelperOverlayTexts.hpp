#pragma once
// The helper overlay's texts per reason, shared by the panes' overlay and
// the declarative one.
#include "Wexlo/HelperOverlay/HelperOverlayReason.hpp"

#include <QString>

namespace Wexlo {

// "Enable Wexlo" or "Try Again".
QString helperOverlayPrimaryButtonTitle(HelperOverlayReason reason);
QString helperOverlayMessage(HelperOverlayReason reason);
// "Open Autostart Settings".
QString helperOverlaySystemSettingsButtonTitle();

} // namespace Wexlo
