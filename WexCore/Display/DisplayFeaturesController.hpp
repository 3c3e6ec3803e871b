#pragma once

// The keyboard light, True Tone and the night light as published values that
// clients read and change. Each feature has an internal copy that mirrors
// the system and the public copy clients see; a client's change of the
// written field (keyboard brightness, True Tone's isEnabled, the night
// light's isActive) goes to the brightness client once, the system's own
// changes are never written back.
//
// GUARANTEES
// - Main-queue state: call activate() and invalidate() and change the
//   values there; every published value changes there.
// - activate() acts once. invalidate() is final: it ends the copies into the
//   public values and the write-backs for good (a later activate() does
//   nothing); the availability flags and the disable flags keep following
//   the system.
// - Nothing is rounded, clamped or stepped here.
//
//   auto features = DisplayFeaturesController::make(WCCoreBrightnessClient::make());
//   mainQueue().async([&] { features->activate(); });
//   auto token = features->keyboardBacklight().sink([](const Backlight& light) { ... });

#include "WexCore/Display/Backlight.hpp"
#include "WexCore/Display/NightShiftState.hpp"
#include "WexCore/Display/TrueToneState.hpp"
#include "WexFoundation/Concurrency/Published.hpp"

#include "WexBase/Cancellable.hpp"

#include <memory>
#include <vector>

namespace platform::log {
class Logger;
}

namespace WexCore {

class WCCoreBrightnessClient;

class DisplayFeaturesController : public std::enable_shared_from_this<DisplayFeaturesController> {
public:
    // Over the brightness client (non-null).
    static std::shared_ptr<DisplayFeaturesController> make(std::shared_ptr<WCCoreBrightnessClient> client);
    ~DisplayFeaturesController();
    DisplayFeaturesController(const DisplayFeaturesController&) = delete;
    DisplayFeaturesController& operator=(const DisplayFeaturesController&) = delete;

    void activate();
    void invalidate();

    using Flag = WexFoundation::Published<bool>;
    const Flag& shouldDisableKeyboardControls() const { return shouldDisableKeyboardControls_; }
    const Flag& shouldDisableTrueToneControls() const { return shouldDisableTrueToneControls_; }
    const Flag& shouldDisableNightShiftControls() const { return shouldDisableNightShiftControls_; }
    const Flag& isKeyboardBacklightAvailable() const { return isKeyboardBacklightAvailable_; }
    const Flag& isTrueToneAvailable() const { return isTrueToneAvailable_; }
    const Flag& isNightShiftAvailable() const { return isNightShiftAvailable_; }

    const WexFoundation::Published<Backlight>& keyboardBacklight() const { return keyboardBacklight_; }
    const WexFoundation::Published<Backlight>& displayBacklight() const { return displayBacklight_; }
    const WexFoundation::Published<TrueToneState>& trueTone() const { return trueTone_; }
    const WexFoundation::Published<NightShiftState>& nightShift() const { return nightShift_; }
    void setKeyboardBacklight(Backlight value) { keyboardBacklight_.set(value); }
    // Kept for clients; nothing here connects it to the system.
    void setDisplayBacklight(Backlight value) { displayBacklight_.set(value); }
    void setTrueTone(TrueToneState value) { trueTone_.set(value); }
    void setNightShift(NightShiftState value) { nightShift_.set(value); }

private:
    explicit DisplayFeaturesController(std::shared_ptr<WCCoreBrightnessClient> client);
    WCCoreBrightnessClient& client() const;
    template <class T, class Field, class Write>
    void bindFeature(WexFoundation::Published<T>& internal, WexFoundation::Published<T>& published, int& updating,
                     Field field, Write write);

    const std::shared_ptr<WCCoreBrightnessClient> client_;
    std::unique_ptr<platform::log::Logger> logger_;
    Flag shouldDisableKeyboardControls_{false};
    Flag shouldDisableTrueToneControls_{false};
    Flag shouldDisableNightShiftControls_{false};
    Flag isKeyboardBacklightAvailable_{false};
    Flag isTrueToneAvailable_{false};
    Flag isNightShiftAvailable_{false};
    WexFoundation::Published<Backlight> keyboardBacklight_{Backlight{}};
    WexFoundation::Published<Backlight> displayBacklight_{Backlight{}};
    WexFoundation::Published<TrueToneState> trueTone_{TrueToneState{}};
    WexFoundation::Published<NightShiftState> nightShift_{NightShiftState{}};
    WexFoundation::Published<Backlight> keyboardBacklightInternal_{Backlight{}};
    WexFoundation::Published<TrueToneState> trueToneInternal_{TrueToneState{}};
    WexFoundation::Published<NightShiftState> nightShiftInternal_{NightShiftState{}};
    // Main-queue state. The system's copies still in flight per feature: a
    // count, not a flag, so that the reset queued by an earlier copy does not
    // clear it while a later copy's write-back is still queued.
    int isUpdatingKeyboardBacklight_ = 0;
    int isUpdatingTrueTone_ = 0;
    int isUpdatingNightShift_ = 0;
    bool activated_ = false;
    // The system-side bindings: they live as long as the controller.
    std::vector<WexBase::Cancellable> systemBindings_;
    // The copies into the public values and the write-backs.
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace WexCore
