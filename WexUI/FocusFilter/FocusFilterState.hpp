#pragma once

// What the active Focus switches off: the headset status HUD, the Now
// Playing HUD and the battery alerts. The widget extension's focus filter
// stores it; the helper and the settings application load it when they
// start.
//
// It is kept in the app-group suite under "FocusFilterState" as one
// dictionary of three Booleans, written whole, so a reader in another
// process never sees half of a change.
//
// GUARANTEES
// - loadCurrent() reads the stored state into current(); a missing or
//   malformed entry (not a dictionary, a switch that is no Boolean) reads as
//   that switch off.
// - setCurrent() stores the state whole and makes it current.
// - current() and setCurrent() may be called from any thread.
//
//   FocusFilterState::loadCurrent(groupDefaults);
//   if (FocusFilterState::current().disableBatteryAlerts) return;

#include <string_view>

namespace platform::defaults {
class Defaults;
}

namespace WexUI {

struct FocusFilterState {
    bool disableZorPodsStatusActionHUD = false;
    bool disableNowPlayingActionHUD = false;
    bool disableBatteryAlerts = false;

    // The app-group key of the stored state.
    static constexpr std::string_view storageKey = "FocusFilterState";

    static FocusFilterState current();
    static void setCurrent(const FocusFilterState& state, platform::defaults::Defaults& suite);
    static void loadCurrent(platform::defaults::Defaults& suite);

    friend bool operator==(const FocusFilterState&, const FocusFilterState&) = default;
};

} // namespace WexUI
