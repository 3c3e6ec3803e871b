#pragma once
// Why a settings pane is covered by the helper overlay.
namespace Wexlo {

enum class HelperOverlayReason {
    // The helper is switched off (isHelperAppEnabled is false).
    disabled,
    // The helper is switched on, but this application has no connection to it.
    connectionFailed,
};

} // namespace Wexlo
