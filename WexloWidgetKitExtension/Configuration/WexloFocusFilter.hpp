#pragma once

// The focus filter: what a Focus (here: Do Not Disturb) switches off while
// it is on: the headset status HUD, the Now Playing HUD, the battery alerts.
// perform() makes the three switches WexUI's current FocusFilterState (kept
// in the app-group suite) and posts its notification to the user's other
// processes; the helper reads the state from there.
//
// GUARANTEES
// - perform() writes one line ("Performing") to the focus-filter log and
//   overwrites the whole state, also with all three switches off; it never
//   throws.

#include "WexFoundation/Localization/LocalizedStringResource.hpp"
#include "platform/intents/AppIntent.hpp"
#include "platform/intents/DisplayRepresentation.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace platform::defaults {
class Defaults;
}

namespace WexUI {
struct FocusFilterState;
}

namespace WexloWidgetKitExtension {

// A switch's title and its translator comment.
struct FocusFilterSwitchText {
    std::string_view title;
    std::string_view comment;
};

struct WexloFocusFilter : platform::intents::AppIntent {
    static constexpr FocusFilterSwitchText statusHUDText{
        "Disable ZorPods Status HUD",
        "Title for the focus filter option that disables showing the ZorPods Action HUD when a Focus is enabled"};
    static constexpr FocusFilterSwitchText nowPlayingHUDText{
        "Disable Now Playing HUD",
        "Title for the focus filter option that disables showing the Now Playing Action HUD when a Focus is enabled"};
    static constexpr FocusFilterSwitchText batteryAlertsText{
        "Disable Battery Alerts", "Title for the focus filter option that disables showing battery alerts a Focus is enabled"};
    static constexpr std::string_view title = "Disable Action HUD or battery alerts";
    static constexpr std::string_view description = "Enable/disable the ZorPods Status HUD.";

    platform::intents::IntentParameter<bool> disableZorPodsStatusActionHUD{std::string(statusHUDText.title), false};
    platform::intents::IntentParameter<bool> disableNowPlayingActionHUD{std::string(nowPlayingHUDText.title), false};
    platform::intents::IntentParameter<bool> disableBatteryAlerts{std::string(batteryAlertsText.title), false};

    WexloFocusFilter() = default;
    WexloFocusFilter(bool statusHUD, bool nowPlayingHUD, bool batteryAlerts);

    // Where perform() stores and posts: the app-group suite and the user's
    // notify folder unless given (tests).
    struct Destination {
        platform::defaults::Defaults* suite = nullptr;
        std::optional<std::filesystem::path> notifyFolder;
    };

    void perform() override { perform(Destination{}); }
    void perform(const Destination& destination);

    // The three offered configurations: status HUD; both HUDs; everything.
    static std::vector<WexloFocusFilter> suggestedFocusFilters();
    // "Disable Action HUD" with "Don’t show <the disabled features>", or
    // "No changes" without a subtitle when nothing is switched off.
    platform::intents::DisplayRepresentation displayRepresentation() const;

    WexUI::FocusFilterState state() const;
};

} // namespace WexloWidgetKitExtension
