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
// - postNotification() posts notificationName to every process of the user
//   (platform/notify); a reader then loads the stored state.
// - localizedDisabledFeatureList() names the switched-off features in the
//   order above, joined as the current locale lists things ("A, B, and C").
//
//   FocusFilterState::loadCurrent(groupDefaults);
//   if (FocusFilterState::current().disableBatteryAlerts) return;

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace WexBase {
class Value;
}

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

    // Posted after a new state is stored.
    static constexpr std::string_view notificationName = "FocusFilterStateDidChange";

    static FocusFilterState current();
    static void setCurrent(const FocusFilterState& state, platform::defaults::Defaults& suite);
    static void loadCurrent(platform::defaults::Defaults& suite);

    // The stored form: a dictionary of the three switches by field name; a
    // missing or non-Boolean switch (or no dictionary) reads as off.
    WexBase::Value storedValue() const;
    static FocusFilterState fromStoredValue(const WexBase::Value& value);

    // Posts to the user's notify folder, or to `folder` when one is given
    // (tests); a failed post is logged.
    void postNotification(const std::optional<std::filesystem::path>& folder = std::nullopt) const;
    // Empty when nothing is switched off.
    std::string localizedDisabledFeatureList() const;

    friend bool operator==(const FocusFilterState&, const FocusFilterState&) = default;
};

} // namespace WexUI
