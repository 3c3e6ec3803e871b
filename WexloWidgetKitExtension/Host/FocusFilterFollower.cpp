#include "WexloWidgetKitExtension/Host/FocusFilterFollower.hpp"

#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "platform/defaults/Defaults.hpp"

#include "WexBase/Value.hpp"

#include <string>

namespace WexloWidgetKitExtension {

FocusFilterFollower::FocusFilterFollower(const WexCore::DNDMonitor& monitor, Options options)
    : options_(std::move(options)), token_(monitor.observeIsDNDEnabled([this](const bool& on) { follow(on); })) {}

WexloFocusFilter FocusFilterFollower::storedFilter(platform::defaults::Defaults& suite) {
    const auto stored = suite.dictionaryForKey(settingsKey);
    const auto state = WexUI::FocusFilterState::fromStoredValue(stored ? WexBase::Value(*stored) : WexBase::Value());
    return WexloFocusFilter(state.disableZorPodsStatusActionHUD, state.disableNowPlayingActionHUD, state.disableBatteryAlerts);
}

void FocusFilterFollower::storeFilter(const WexloFocusFilter& filter, platform::defaults::Defaults& suite) {
    suite.setValue(filter.state().storedValue(), std::string(settingsKey));
}

void FocusFilterFollower::follow(bool doNotDisturb) {
    if (last_ == doNotDisturb) return;
    last_ = doNotDisturb;
    auto filter = doNotDisturb ? storedFilter(options_.suite) : WexloFocusFilter();
    filter.perform({.suite = &options_.suite, .notifyFolder = options_.notifyFolder});
}

} // namespace WexloWidgetKitExtension
