/*
 * Moves three feature switches between a defaults suite and one process-wide copy. setCurrent()
 * writes the suite and then the copy, loadCurrent() fills the copy from the suite, and both end in
 * makeCurrent(). current() reads just the copy, so a state stored by another process shows here
 * only after loadCurrent() has run. Storing does not post the notification; a caller that wants
 * other processes to reload calls postNotification() after setCurrent().
 */
#include "WexUI/FocusFilter/FocusFilterState.hpp"

#include "WexUI/WexUILog.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace WexUI {

namespace {

// These keys are the stored format, shared by storedValue() and fromStoredValue(). Changing one
// makes a switch stored under the former key read as false.
constexpr const char* kStatusHUD = "disableZorPodsStatusActionHUD";
constexpr const char* kNowPlayingHUD = "disableNowPlayingActionHUD";
constexpr const char* kBatteryAlerts = "disableBatteryAlerts";

// Writers and readers hold the lock while they copy the whole state, so a reader gets no mix of
// two states.
struct Current {
    WexBase::UnfairLock lock;
    FocusFilterState state WEX_GUARDED_BY(lock);
};

// Process-wide: the state a Focus set, shared by whatever reads it.
Current& currentState() {
    // Allocated once and never deleted, so it can still be used while the process exits. The
    // language makes the first initialization of a local static thread-safe.
    static Current* const instance = new Current;
    return *instance;
}

void makeCurrent(const FocusFilterState& state) {
    auto& shared = currentState();
    WexBase::UnfairLockGuard guard(shared.lock);
    shared.state = state;
}

// A missing key and a value without a Boolean both end as false, which leaves the feature running,
// since true means disabled.
bool switchIn(const WexBase::Value::Dictionary& stored, const char* key) {
    const auto* value = stored.find(key);
    return value && value->boolValue().value_or(false);
}

} // namespace

WexBase::Value FocusFilterState::storedValue() const {
    return WexBase::Value::Dictionary{{kStatusHUD, disableZorPodsStatusActionHUD},
                                      {kNowPlayingHUD, disableNowPlayingActionHUD},
                                      {kBatteryAlerts, disableBatteryAlerts}};
}

FocusFilterState FocusFilterState::fromStoredValue(const WexBase::Value& value) {
    const auto* stored = value.dictionaryValue();
    // The default state disables nothing. loadCurrent() relies on this when the key is absent, as
    // it then passes an empty Value.
    if (!stored) return {};
    // Filled by position, so the order here must match the order of the fields in the struct.
    return {switchIn(*stored, kStatusHUD), switchIn(*stored, kNowPlayingHUD), switchIn(*stored, kBatteryAlerts)};
}

FocusFilterState FocusFilterState::current() {
    auto& shared = currentState();
    WexBase::UnfairLockGuard guard(shared.lock);
    return shared.state;
}

void FocusFilterState::setCurrent(const FocusFilterState& state, platform::defaults::Defaults& suite) {
    // Stored first: if this call throws, makeCurrent() is not reached and the process keeps its
    // former state.
    suite.setValue(state.storedValue(), std::string(storageKey));
    makeCurrent(state);
}

void FocusFilterState::loadCurrent(platform::defaults::Defaults& suite) {
    const auto stored = suite.dictionaryForKey(storageKey);
    const auto state = fromStoredValue(stored ? WexBase::Value(*stored) : WexBase::Value());
    makeCurrent(state);
    // The log names the state of the feature, not of the switch: a switch that is true prints
    // "off".
    WexUILog::focusFilter().log("Loaded focus filter state: status HUD " +
                                std::string(state.disableZorPodsStatusActionHUD ? "off" : "on") + ", now playing HUD " +
                                (state.disableNowPlayingActionHUD ? "off" : "on") + ", battery alerts " +
                                (state.disableBatteryAlerts ? "off" : "on"));
}

void FocusFilterState::postNotification(const std::optional<std::filesystem::path>& folder) const {
    const auto center = folder ? platform::notify::NotifyCenter::open(*folder) : platform::notify::NotifyCenter::openUserCenter();
    try {
        center->post(std::string(notificationName));
    } catch (const platform::notify::NotifyError& error) {
        WexUILog::focusFilter().errorLog("Failed to post the focus filter state: " + error.errorDescription());
    }
}

std::string FocusFilterState::localizedDisabledFeatureList() const {
    std::vector<icu::UnicodeString> names;
    if (disableZorPodsStatusActionHUD) names.push_back(icu::UnicodeString::fromUTF8("ZorPods Status HUD"));
    if (disableNowPlayingActionHUD) names.push_back(icu::UnicodeString::fromUTF8("Now Playing HUD"));
    if (disableBatteryAlerts) names.push_back(icu::UnicodeString::fromUTF8("Battery Alerts"));
    if (names.empty()) return {};
    // One status covers both creating the formatter and formatting, so a failure in either step
    // leads to the fallback below.
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(icu::Locale::getDefault(), status));
    icu::UnicodeString joined;
    if (U_SUCCESS(status) && formatter) formatter->format(names.data(), static_cast<int32_t>(names.size()), joined, status);
    if (U_FAILURE(status) || !formatter) {
        // Without the locale's data the names are still listed.
        joined.remove();
        // Index 0 gets no separator, so two names give "Now Playing HUD, Battery Alerts", without
        // a joining word.
        for (std::size_t index = 0; index < names.size(); ++index) joined.append(icu::UnicodeString::fromUTF8(index ? ", " : "")).append(names[index]);
    }
    std::string text;
    joined.toUTF8String(text);
    return text;
}

} // namespace WexUI
