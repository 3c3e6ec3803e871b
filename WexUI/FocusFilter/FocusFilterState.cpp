#include "WexUI/FocusFilter/FocusFilterState.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"
#include "platform/defaults/Defaults.hpp"

#include <string>

namespace WexUI {

namespace {

constexpr const char* kStatusHUD = "disableZorPodsStatusActionHUD";
constexpr const char* kNowPlayingHUD = "disableNowPlayingActionHUD";
constexpr const char* kBatteryAlerts = "disableBatteryAlerts";

struct Current {
    WexBase::UnfairLock lock;
    FocusFilterState state WEX_GUARDED_BY(lock);
};

// Process-wide: the state a Focus set, shared by whatever reads it.
Current& currentState() {
    static Current* const instance = new Current;
    return *instance;
}

void makeCurrent(const FocusFilterState& state) {
    auto& shared = currentState();
    WexBase::UnfairLockGuard guard(shared.lock);
    shared.state = state;
}

bool switchIn(const WexBase::Value::Dictionary& stored, const char* key) {
    const auto* value = stored.find(key);
    return value && value->boolValue().value_or(false);
}

} // namespace

FocusFilterState FocusFilterState::current() {
    auto& shared = currentState();
    WexBase::UnfairLockGuard guard(shared.lock);
    return shared.state;
}

void FocusFilterState::setCurrent(const FocusFilterState& state, platform::defaults::Defaults& suite) {
    suite.setValue(WexBase::Value::Dictionary{{kStatusHUD, state.disableZorPodsStatusActionHUD},
                                              {kNowPlayingHUD, state.disableNowPlayingActionHUD},
                                              {kBatteryAlerts, state.disableBatteryAlerts}},
                   std::string(storageKey));
    makeCurrent(state);
}

void FocusFilterState::loadCurrent(platform::defaults::Defaults& suite) {
    FocusFilterState state;
    if (const auto stored = suite.dictionaryForKey(storageKey)) {
        state = {switchIn(*stored, kStatusHUD), switchIn(*stored, kNowPlayingHUD), switchIn(*stored, kBatteryAlerts)};
    }
    makeCurrent(state);
    WexUILog::focusFilter().log("Loaded focus filter state: status HUD " +
                                std::string(state.disableZorPodsStatusActionHUD ? "off" : "on") + ", now playing HUD " +
                                (state.disableNowPlayingActionHUD ? "off" : "on") + ", battery alerts " +
                                (state.disableBatteryAlerts ? "off" : "on"));
}

} // namespace WexUI
