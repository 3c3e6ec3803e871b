/*
 * Links the brightness client's values to those clients see, in a loop: system value, internal
 * copy, public value and, when a client changes that, a call to the brightness client. activate()
 * builds the links and bindFeature() the last two steps of a feature, with a count that keeps a
 * system change from returning to its source. The links sit in two lists, because invalidate()
 * cuts the public side and leaves the system side running.
 */
#include "WexCore/Display/DisplayFeaturesController.hpp"

#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "WexCore/Display/detail/MainQueueBindings.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

namespace WexCore {

namespace {

using detail::changedValues;
using detail::sinkOnMain;
using WexFoundation::Publisher;
using WexFoundation::combineLatest;

// Modes other than 1 and 2 leave state.mode at its default, the variant's first case: 0 and an
// unlisted value such as 7 both become manual. The schedule's times are taken over for mode 2
// alone, and flags is dropped.
NightShiftState nightShiftStateOf(const CBNightShiftState& record) {
    NightShiftState state;
    state.isUserEnabled = record.isUserEnabled;
    state.isActive = record.isEnabled;
    state.isSunSchedulingSupported = record.isSunSchedulingSupported;
    if (record.mode == 2) {
        state.mode = NightShiftState::Mode::scheduled({record.schedule.fromTime.hour, record.schedule.fromTime.minute},
                                                      {record.schedule.toTime.hour, record.schedule.toTime.minute});
    } else if (record.mode == 1) {
        state.mode = NightShiftState::Mode::sun();
    }
    return state;
}

} // namespace

std::shared_ptr<DisplayFeaturesController> DisplayFeaturesController::make(std::shared_ptr<WCCoreBrightnessClient> client) {
    // make_shared() cannot reach the private constructor. A shared_ptr must own the controller
    // before activate(), since weak_from_this() would otherwise give an empty pointer and the
    // handlers would do nothing.
    return std::shared_ptr<DisplayFeaturesController>(new DisplayFeaturesController(std::move(client)));
}

DisplayFeaturesController::DisplayFeaturesController(std::shared_ptr<WCCoreBrightnessClient> client)
    : client_(std::move(client)),
      logger_(std::make_unique<platform::log::Logger>(WexBase::BuildIdentity::identifier("WexCore"),
                                                      "DisplayFeaturesController")) {}

DisplayFeaturesController::~DisplayFeaturesController() = default;

WCCoreBrightnessClient& DisplayFeaturesController::client() const {
    return *client_;
}

template <class T, class Field, class Write>
void DisplayFeaturesController::bindFeature(WexFoundation::Published<T>& internal, WexFoundation::Published<T>& published,
                                            int& updating, Field field, Write write) {
    const std::weak_ptr<DisplayFeaturesController> weak = weak_from_this();
    // The system's value is copied with the count raised; its lowering is
    // queued after the write-back's own delivery of the same change, which so
    // finds it raised and sends nothing back.
    internal
        .sink([weak, &published, &updating](const T& value) {
            // published and updating refer to members of the controller, so they may be touched
            // only while self keeps it alive.
            auto self = weak.lock();
            if (!self) return;
            ++updating;
            published.set(value);
            platform::dispatch::mainQueue().async([weak, &updating] {
                if (auto self = weak.lock()) --updating;
            });
        })
        .store(cancellables_);
    using F = std::invoke_result_t<Field, const T&>;
    sinkOnMain(changedValues(Publisher<T>(published), field), [weak, &updating, write](const F& value) {
        auto self = weak.lock();
        if (!self || updating > 0) return;
        write(self->client(), value);
    }).store(cancellables_);
}

void DisplayFeaturesController::activate() {
    if (activated_) return;
    activated_ = true;
    logger_->debug("activate()");
    auto& client = this->client();
    client.activate();
    const std::weak_ptr<DisplayFeaturesController> weak = weak_from_this();
    const auto store = [weak](WexFoundation::Published<bool> DisplayFeaturesController::*flag) {
        return [weak, flag](const bool& value) {
            if (auto self = weak.lock()) ((*self).*flag).set(value);
        };
    };

    // 1. Availability.
    sinkOnMain(Publisher<bool>(client.keyboardBacklightAvailable), store(&DisplayFeaturesController::isKeyboardBacklightAvailable_))
        .store(systemBindings_);
    sinkOnMain(Publisher<bool>(client.trueToneAvailable), store(&DisplayFeaturesController::isTrueToneAvailable_))
        .store(systemBindings_);
    sinkOnMain(Publisher<bool>(client.nightShiftAvailable), store(&DisplayFeaturesController::isNightShiftAvailable_))
        .store(systemBindings_);

    // 2.-4. The system's values into the internal copies.
    sinkOnMain(Publisher<std::pair<bool, float>>(
                   combineLatest<bool, float>(client.keyboardBacklightSaturated, client.keyboardBacklightBrightness)),
               [weak](const std::pair<bool, float>& pair) {
                   // Saturated is inverted into editable: the pair (true, 1.0) gives a light at
                   // 1.0 that cannot be edited.
                   if (auto self = weak.lock()) self->keyboardBacklightInternal_.set(Backlight{!pair.first, pair.second});
               })
        .store(systemBindings_);
    sinkOnMain(Publisher<std::pair<bool, bool>>(combineLatest<bool, bool>(client.trueToneAvailable, client.trueToneEnabled)),
               [weak](const std::pair<bool, bool>& pair) {
                   // Both parts are bool, so swapping them would still compile.
                   if (auto self = weak.lock()) self->trueToneInternal_.set(TrueToneState{pair.first, pair.second});
               })
        .store(systemBindings_);
    sinkOnMain(Publisher<CBNightShiftState>(client.nightShiftState), [weak](const CBNightShiftState& record) {
        if (auto self = weak.lock()) self->nightShiftInternal_.set(nightShiftStateOf(record));
    }).store(systemBindings_);

    // 5. Disable flags: true unless the feature is available and editable.
    const auto disable = [&](const Flag& available, auto& value, auto editable,
                             Flag DisplayFeaturesController::*flag) {
        using T = typename std::decay_t<decltype(value.value())>;
        sinkOnMain(Publisher<std::pair<bool, T>>(combineLatest<bool, T>(available, value)),
                   [weak, editable, flag](const std::pair<bool, T>& pair) {
                       if (auto self = weak.lock()) ((*self).*flag).set(!(pair.first && editable(pair.second)));
                   })
            .store(systemBindings_);
    };
    disable(isKeyboardBacklightAvailable_, keyboardBacklight_, [](const Backlight& value) { return value.isEditable; },
            &DisplayFeaturesController::shouldDisableKeyboardControls_);
    disable(isTrueToneAvailable_, trueTone_, [](const TrueToneState& value) { return value.isEditable; },
            &DisplayFeaturesController::shouldDisableTrueToneControls_);
    disable(isNightShiftAvailable_, nightShift_, [](const NightShiftState& value) { return value.isUserEnabled; },
            &DisplayFeaturesController::shouldDisableNightShiftControls_);

    // 6. and 7. Copies into the public values and the write-backs.
    bindFeature(keyboardBacklightInternal_, keyboardBacklight_, isUpdatingKeyboardBacklight_,
                [](const Backlight& value) { return value.brightness; },
                [](WCCoreBrightnessClient& client, float level) { client.updateKeyboardBrightnessWithValue(level); });
    bindFeature(trueToneInternal_, trueTone_, isUpdatingTrueTone_, [](const TrueToneState& value) { return value.isEnabled; },
                [](WCCoreBrightnessClient& client, bool enabled) { client.updateTrueToneEnabled(enabled); });
    // field returns isActive alone, so a client's change of mode or isUserEnabled is not sent to
    // the system.
    bindFeature(nightShiftInternal_, nightShift_, isUpdatingNightShift_,
                [](const NightShiftState& value) { return value.isActive; },
                [](WCCoreBrightnessClient& client, bool active) { client.updateNightShiftActive(active); });
}

// The links are cut before the values change, so no system copy can overwrite those set below. If
// a feature becomes available again while its isEditable is still false, !(true && false) keeps
// its controls disabled.
void DisplayFeaturesController::invalidate() {
    // Final: activated_ stays set, so the copies and write-backs never return.
    cancellables_.clear();
    isKeyboardBacklightAvailable_.set(false);
    isTrueToneAvailable_.set(false);
    isNightShiftAvailable_.set(false);
    // The value is copied, changed and set as a whole, so the brightness keeps its last level.
    auto keyboard = keyboardBacklight_.value();
    keyboard.isEditable = false;
    keyboardBacklight_.set(keyboard);
    auto trueTone = trueTone_.value();
    trueTone.isEditable = false;
    trueTone_.set(trueTone);
    auto nightShift = nightShift_.value();
    // The night light's disable flag reads this field, so clearing it does what isEditable does
    // for the other two.
    nightShift.isUserEnabled = false;
    nightShift_.set(nightShift);
}

} // namespace WexCore
