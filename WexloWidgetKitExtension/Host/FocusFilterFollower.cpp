/*
 * Runs the focus filter when Do Not Disturb changes and stores the switches it runs with.
 * Publications enter through the constructor's subscription and reach follow(), which drops
 * repeats and performs either the stored filter or a default one. The static methods work on one
 * settings entry, and the dialog methods translate between it and picker parameters by way of
 * kDialogSwitches.
 */
#include "WexloWidgetKitExtension/Host/FocusFilterFollower.hpp"

#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "platform/defaults/Defaults.hpp"

#include "WexBase/Value.hpp"

#include <string>

namespace WexloWidgetKitExtension {

// The callback captures this, so the token has to be cancelled before the object goes away. token_
// is declared last, so options_ and last_ are already set up if a publication arrives during the
// subscription.
FocusFilterFollower::FocusFilterFollower(const WexCore::DNDMonitor& monitor, Options options)
    : options_(std::move(options)), token_(monitor.observeIsDNDEnabled([this](const bool& on) { follow(on); })) {}

namespace {

// The follower, the dialog and storeDialogChoice() all read the entry through here, so they agree
// on what an absent one means.
WexloFocusFilter storedFilterFrom(const std::optional<WexBase::Value>& stored) {
    const auto state = WexUI::FocusFilterState::fromStoredValue(stored.value_or(WexBase::Value()));
    return WexloFocusFilter(state.disableZorPodsStatusActionHUD, state.disableNowPlayingActionHUD, state.disableBatteryAlerts);
}

} // namespace

WexloFocusFilter FocusFilterFollower::storedFilter(platform::defaults::Defaults& suite) {
    const auto stored = suite.dictionaryForKey(settingsKey);
    return storedFilterFrom(stored ? std::optional<WexBase::Value>(*stored) : std::nullopt);
}

void FocusFilterFollower::storeFilter(const WexloFocusFilter& filter, platform::defaults::Defaults& suite) {
    suite.setValue(filter.state().storedValue(), std::string(settingsKey));
}

namespace {

constexpr std::string_view kDialogPrefix = "focusFilter.";

// Each switch by name, its title, and where it sits in the filter.
struct DialogSwitch {
    std::string_view name;
    std::string_view title;
    platform::intents::IntentParameter<bool> WexloFocusFilter::*parameter;
};
// The member pointers let one loop read or write any switch; a new switch needs a row here to
// appear in the dialog.
constexpr DialogSwitch kDialogSwitches[] = {
    {"disableZorPodsStatusActionHUD", WexloFocusFilter::statusHUDText.title, &WexloFocusFilter::disableZorPodsStatusActionHUD},
    {"disableNowPlayingActionHUD", WexloFocusFilter::nowPlayingHUDText.title, &WexloFocusFilter::disableNowPlayingActionHUD},
    {"disableBatteryAlerts", WexloFocusFilter::batteryAlertsText.title, &WexloFocusFilter::disableBatteryAlerts},
};

} // namespace

std::vector<WidgetEnumParameter> FocusFilterFollower::dialogParameters() {
    std::vector<WidgetEnumParameter> parameters;
    for (const auto& entry : kDialogSwitches) {
        parameters.push_back({std::string(kDialogPrefix) + std::string(entry.name), std::string(entry.title),
                              {{"false", "Off"}, {"true", "On"}}, "false"});
    }
    return parameters;
}

std::map<std::string, std::string> FocusFilterFollower::dialogValues(platform::defaults::Defaults& suite) {
    const auto filter = storedFilter(suite);
    std::map<std::string, std::string> values;
    for (const auto& entry : kDialogSwitches) {
        // A parameter without a value shows as off. The two texts must match the picker's options
        // and those storeDialogChoice() accepts.
        values[std::string(kDialogPrefix) + std::string(entry.name)] = (filter.*entry.parameter).value.value_or(false) ? "true" : "false";
    }
    return values;
}

bool FocusFilterFollower::storeDialogChoice(const std::string& parameter, const std::string& value, platform::defaults::Defaults& suite) {
    if (value != "true" && value != "false") return false;
    for (const auto& entry : kDialogSwitches) {
        if (parameter != std::string(kDialogPrefix) + std::string(entry.name)) continue;
        // One locked read-modify-write, so two hosts' choices never undo each other.
        suite.modifyValue(std::string(settingsKey), [&](const std::optional<WexBase::Value>& stored) {
            // The filter is rebuilt from the value handed in under the lock, so choosing "true"
            // for focusFilter.disableBatteryAlerts changes that switch and writes the other two
            // back as they were read.
            auto filter = storedFilterFrom(stored);
            (filter.*entry.parameter).value = value == "true";
            return std::optional<WexBase::Value>(filter.state().storedValue());
        });
        return true;
    }
    return false;
}

void FocusFilterFollower::follow(bool doNotDisturb) {
    // last_ starts empty and equals neither state, so the first publication runs the filter even
    // when it says off.
    if (last_ == doNotDisturb) return;
    last_ = doNotDisturb;
    auto filter = doNotDisturb ? storedFilter(options_.suite) : WexloFocusFilter();
    filter.perform({.suite = &options_.suite, .notifyFolder = options_.notifyFolder});
}

} // namespace WexloWidgetKitExtension
