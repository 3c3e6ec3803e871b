/*
 * Turns three optional switches into one FocusFilterState, which perform() stores and announces
 * and displayRepresentation() puts into words. Both go through state(), so what is shown and what
 * is applied follow the same rule for unset switches.
 */
#include "WexloWidgetKitExtension/Configuration/WexloFocusFilter.hpp"

#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/WexUILog.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"

namespace WexloWidgetKitExtension {

WexloFocusFilter::WexloFocusFilter(bool statusHUD, bool nowPlayingHUD, bool batteryAlerts) {
    disableZorPodsStatusActionHUD.value = statusHUD;
    disableNowPlayingActionHUD.value = nowPlayingHUD;
    disableBatteryAlerts.value = batteryAlerts;
}

WexUI::FocusFilterState WexloFocusFilter::state() const {
    // A switch without a value counts as off, so the state holds three definite booleans.
    return {disableZorPodsStatusActionHUD.value.value_or(false), disableNowPlayingActionHUD.value.value_or(false),
            disableBatteryAlerts.value.value_or(false)};
}

void WexloFocusFilter::perform(const Destination& destination) {
    WexUI::WexUILog::focusFilter().log("Performing");
    const auto current = state();
    // The state is stored before the notification is posted; in the other order a process reading
    // on arrival could still find the previous state.
    WexUI::FocusFilterState::setCurrent(current, destination.suite ? *destination.suite : WexFoundation::wexloGroupDefaults());
    current.postNotification(destination.notifyFolder);
}

std::vector<WexloFocusFilter> WexloFocusFilter::suggestedFocusFilters() {
    return {WexloFocusFilter(true, false, false), WexloFocusFilter(true, true, false), WexloFocusFilter(true, true, true)};
}

platform::intents::DisplayRepresentation WexloFocusFilter::displayRepresentation() const {
    const auto current = state();
    // Returning early here keeps the subtitle below from being built with an empty feature list.
    if (!current.disableZorPodsStatusActionHUD && !current.disableNowPlayingActionHUD && !current.disableBatteryAlerts) {
        return {"No changes", std::nullopt, std::nullopt};
    }
    return {"Disable Action HUD", "Don\u2019t show " + current.localizedDisabledFeatureList(), std::nullopt};
}

} // namespace WexloWidgetKitExtension
