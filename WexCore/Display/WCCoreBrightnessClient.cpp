/*
 * Joins the display services to observable properties. activate() reads displays, keyboards and
 * night light once, then registers one observer, and handle() carries each later event into the
 * same properties. Writes go straight to the services and store nothing here, so a property moves
 * when an event or a new reading brings the value back. lock_ guards the display map, the keyboard
 * list and the activation flag. The theme calls pass through the same services, while the free
 * functions at the end ask the DRM displays instead.
 */
#include "WexCore/Display/WCCoreBrightnessClient.hpp"

#include "platform/display/DisplayServices.hpp"
#include "platform/display/DrmDisplays.hpp"
#include "platform/display/LinuxDisplayServices.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <fmt/ranges.h>

namespace WexCore {

namespace {

using platform::display::DisplayEvent;

// Built at the first call and shared by later ones; the language makes the first construction of a
// local static thread-safe.
const platform::display::DrmDisplays& systemDisplays() {
    static const platform::display::DrmDisplays displays;
    return displays;
}

// Used for both the first reading and later events, so the two give the same state. A night light
// from 22:00 to 7:30 becomes the schedule {{22, 0}, {7, 30}}.
CBNightShiftState stateOf(const platform::display::NightLightStatus& status) {
    CBNightShiftState state;
    state.isUserEnabled = status.userEnabled;
    state.isEnabled = status.active;
    state.isSunSchedulingSupported = status.sunScheduleSupported;
    state.mode = status.mode;
    state.schedule = {{status.from.hour, status.from.minute}, {status.to.hour, status.to.minute}};
    return state;
}

} // namespace

std::shared_ptr<WCCoreBrightnessClient> WCCoreBrightnessClient::make(Options options) {
    auto services = options.services;
    if (!services) services = std::make_shared<platform::display::LinuxDisplayServices>(platform::display::LinuxDisplayOptions{});
    // The constructor is private, so std::make_shared cannot reach it. The shared_ptr is needed as
    // well: activate() calls weak_from_this(), which gives a live pointer only when one owns the
    // client.
    return std::shared_ptr<WCCoreBrightnessClient>(new WCCoreBrightnessClient(std::move(services)));
}

WCCoreBrightnessClient::WCCoreBrightnessClient(std::shared_ptr<platform::display::DisplayServices> services)
    : services_(std::move(services)),
      log_(std::make_unique<platform::log::Logger>(WexBase::BuildIdentity::identifier("WexCore"),
                                                   "WCCoreBrightnessClient")) {}

// The body runs before any member is destroyed, so the observation ends while services_ and log_
// still exist.
WCCoreBrightnessClient::~WCCoreBrightnessClient() { observation_.cancel(); }

// The lock is held to the end, so a second caller waits and then returns with the first activation
// complete. The features are evaluated before observing because handle() checks its events against
// the keyboard list and nightShiftAvailable. The observer's pointer is weak since the client owns
// observation_: a strong one would let the client keep itself alive.
void WCCoreBrightnessClient::activate() {
    WexBase::UnfairLockGuard guard(lock_);
    if (isActivated_) return;
    isActivated_ = true;
    log_->debug("activate");
    evaluateFeatureAvailability();
    // One observation serves the display, keyboard and night light changes;
    // it holds the client weakly.
    observation_ = services_->observe([weak = weak_from_this()](const DisplayEvent& event) {
        if (auto self = weak.lock()) self->handle(event);
    });
}

bool WCCoreBrightnessClient::isActivated() const {
    WexBase::UnfairLockGuard guard(lock_);
    return isActivated_;
}

void WCCoreBrightnessClient::evaluateFeatureAvailability() {
    refreshDisplaysLocked();
    // The evaluation runs first, as the argument, so a follower of the flag finds the level and
    // the saturation already read.
    keyboardBacklightAvailable.set(evaluateKeyboardBacklightAvailability());
    // Linux has no True Tone.
    trueToneAvailable.set(false);
    nightShiftAvailable.set(evaluateNightShiftAvailability());
}

// Takes the lock for callers outside; activate() holds it already and reaches
// refreshDisplaysLocked() directly.
void WCCoreBrightnessClient::refreshDisplays() {
    WexBase::UnfairLockGuard guard(lock_);
    refreshDisplaysLocked();
}

void WCCoreBrightnessClient::refreshDisplaysLocked() {
    log_->debug("🖥 refreshDisplays");
    const auto ids = services_->displayList();
    // An empty list leaves every record as it was, availability included.
    if (ids.empty()) return;
    for (const auto id : ids) {
        const auto reading = services_->readDisplay(id);
        const auto found = mutableDisplaysByID_.find(id);
        if (!reading) {
            // Unreadable: a known display turns unavailable; a new one gets no record.
            if (found != mutableDisplaysByID_.end()) found->second->updateWithDisplay(WCCoreBrightnessDisplay(id, false, false, 0, 0));
            continue;
        }
        // Without a separate user brightness the measured one stands in: a reading of 0.6 alone
        // gives 0.6 for both.
        auto record = std::make_shared<WCCoreBrightnessDisplay>(id, true, reading->canChangeBrightness, reading->brightness,
                                                                reading->userBrightness.value_or(reading->brightness));
        if (found != mutableDisplaysByID_.end()) {
            // The existing record is updated rather than replaced, so whoever got it from
            // displaysByID() or follows its values stays connected.
            found->second->updateWithDisplay(*record);
        } else {
            mutableDisplaysByID_.emplace(id, std::move(record));
        }
    }
    // Displays no longer listed keep their records and last values.
}

// The map is copied but the records are shared: later additions do not show in the copy, while
// value changes in its records do.
std::map<std::uint64_t, std::shared_ptr<WCCoreBrightnessDisplay>> WCCoreBrightnessClient::displaysByID() const {
    WexBase::UnfairLockGuard guard(lock_);
    return mutableDisplaysByID_;
}

std::vector<std::uint32_t> WCCoreBrightnessClient::keyboardIDs() const {
    WexBase::UnfairLockGuard guard(lock_);
    return keyboardIDs_;
}

// True means that at least one keyboard is listed, even if its values could not be read. All
// keyboards share one pair of properties, so the last readable one decides: readings of 0.2 and
// then 0.8 leave 0.8.
bool WCCoreBrightnessClient::evaluateKeyboardBacklightAvailability() {
    auto ids = services_->keyboardIDs();
    if (ids.empty()) return false;
    keyboardIDs_ = ids;
    log_->debug(fmt::format("⌨️ Keyboard IDs: {}", ids));
    for (const auto id : ids) readKeyboardValues(id);
    return true;
}

// A failed reading logs a fault and keeps the earlier values.
void WCCoreBrightnessClient::readKeyboardValues(std::uint32_t keyboardID) {
    const auto reading = services_->readKeyboard(keyboardID);
    if (!reading) {
        log_->fault("KeyboardBrightnessClient is missing a required method");
        return;
    }
    keyboardBacklightSaturated.set(reading->saturated);
    keyboardBacklightBrightness.set(reading->brightness);
}

// Both the support and a first successful reading are needed. If the reading fails,
// nightShiftAvailable is set to false and handle() passes over later night light events.
bool WCCoreBrightnessClient::evaluateNightShiftAvailability() {
    if (!services_->supportsNightLight()) {
        log_->debug("🟠 Blue light reduction not supported");
        return false;
    }
    return readNightShiftState();
}

bool WCCoreBrightnessClient::readNightShiftState() {
    const auto status = services_->readNightLight();
    if (!status) {
        log_->error("Error fetching NightShift state from blue light client");
        return false;
    }
    const auto state = stateOf(*status);
    log_->debug("🟠 Read NightShift state: " + NightShiftStateToString(state));
    nightShiftState.set(state);
    return true;
}

// Called by the observer without lock_ held, which the branches rely on: refreshDisplays() and the
// lookups below take it themselves.
void WCCoreBrightnessClient::handle(const DisplayEvent& event) {
    if (std::holds_alternative<DisplayEvent::DisplayListChanged>(event.change)) {
        log_->debug("🖥 CBDisplayList changed");
        refreshDisplays();
    } else if (const auto* change = std::get_if<DisplayEvent::DisplayChanged>(&event.change)) {
        log_->debug(fmt::format("🖥 ({}) brightness = {}", change->displayID, change->reading.brightness));
        std::shared_ptr<WCCoreBrightnessDisplay> record;
        {
            WexBase::UnfairLockGuard guard(lock_);
            const auto found = mutableDisplaysByID_.find(change->displayID);
            if (found == mutableDisplaysByID_.end()) return;
            // The pointer is copied under the lock and the values are set after it is released, so
            // a follower may call back into the client. The copy also keeps the record alive
            // meanwhile.
            record = found->second;
        }
        record->brightness.set(change->reading.brightness);
        // A change without a user brightness keeps the last one, unlike a refresh. With 0.5
        // measured and 0.7 set by the user, a change to 0.4 alone leaves 0.4 and 0.7.
        if (change->reading.userBrightness) record->userBrightness.set(*change->reading.userBrightness);
        record->canChangeBrightness.set(change->reading.canChangeBrightness);
    } else if (const auto* change = std::get_if<DisplayEvent::KeyboardChanged>(&event.change)) {
        {
            WexBase::UnfairLockGuard guard(lock_);
            // Keyboards are fixed at activation; others are not followed.
            if (std::find(keyboardIDs_.begin(), keyboardIDs_.end(), change->keyboardID) == keyboardIDs_.end()) return;
        }
        keyboardBacklightSaturated.set(change->reading.saturated);
        keyboardBacklightBrightness.set(change->reading.brightness);
    } else if (const auto* change = std::get_if<DisplayEvent::NightLightChanged>(&event.change)) {
        // nightShiftState moves only while the feature counts as available, so an event cannot
        // fill it after a failed evaluation.
        if (!nightShiftAvailable.value()) return;
        nightShiftState.set(stateOf(change->status));
        log_->debug("🟠 NightShift state updated: " + NightShiftStateToString(nightShiftState.value()));
    }
}

void WCCoreBrightnessClient::updateDisplayBrightnessForDisplay(std::uint64_t displayID, float value) {
    // Display IDs are 32-bit; a wider number names no display.
    if (displayID > UINT32_MAX) return;
    // The check above keeps this cast exact: 4294967296 would otherwise be cut to 0 and could name
    // another display.
    services_->setDisplayBrightness(static_cast<std::uint32_t>(displayID), value);
}

void WCCoreBrightnessClient::updateKeyboardBrightnessWithValue(float value) {
    // keyboardIDs() returns a copy taken under the lock, so the writes run without it. Before
    // activation the list is empty and nothing is written.
    for (const auto id : keyboardIDs()) services_->setKeyboardBrightness(id, value);
}

// The argument is ignored and trueToneEnabled keeps its value; the log entry is the only effect.
void WCCoreBrightnessClient::updateTrueToneEnabled(bool) { log_->fault("TrueTone client failure"); }

// Asks the services rather than nightShiftAvailable, so it also works before activation or after a
// failed first reading.
void WCCoreBrightnessClient::updateNightShiftActive(bool active) {
    if (!services_->supportsNightLight()) {
        log_->fault("NightShift client failure");
        return;
    }
    services_->setNightLightActive(active);
}

bool WCCoreBrightnessClient::hasThemeFunctions() const { return services_->hasThemeFunctions(); }

// The number is not judged here: a 2 comes back as 2, and currentSystemTheme() makes it none.
std::optional<std::int64_t> WCCoreBrightnessClient::theme() const {
    const auto theme = services_->theme();
    if (!theme) return std::nullopt;
    return *theme;
}

void WCCoreBrightnessClient::setTheme(std::int64_t theme) const {
    // The services take 32 bits. 2147483648 does not fit and is dropped, since the cast would turn
    // it into a negative number.
    if (theme < INT32_MIN || theme > INT32_MAX || !services_->hasThemeFunctions()) return;
    services_->setTheme(static_cast<std::int32_t>(theme));
}

// Answers from the DRM displays, so services passed in Options have no influence on it.
bool WCCoreBrightnessClient::isBuiltInDisplayWithID(std::uint64_t displayID) {
    return systemDisplays().isBuiltInDisplay(displayID);
}

// Uses the shared displays; the overload below takes the caller's own, and the active display
// functions are paired the same way.
std::optional<WexBase::UUID> WCGetDisplayUUID(std::uint32_t displayID) { return WCGetDisplayUUID(displayID, systemDisplays()); }

std::optional<WexBase::UUID> WCGetDisplayUUID(std::uint32_t displayID, const platform::display::DrmDisplays& displays) {
    return displays.displayUUID(displayID);
}

std::set<std::uint32_t> WCGetActiveDisplayIdentifiers() { return WCGetActiveDisplayIdentifiers(systemDisplays()); }

std::set<std::uint32_t> WCGetActiveDisplayIdentifiers(const platform::display::DrmDisplays& displays) {
    return displays.activeDisplayIDs();
}

std::optional<WCSidecarDisplayInfo> WCGetSidecarDisplayInfo(std::uint32_t) { return std::nullopt; }

} // namespace WexCore
