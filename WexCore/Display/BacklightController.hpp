#pragma once

// Binds one display's brightness to a published Backlight: the system's
// level flows into displayBacklight, a client's change of it flows back to
// the system, once.
//
// GUARANTEES
// - Main-queue state: call activate(), invalidate(), setBrightness() and
//   setDisplayBacklight() there; every published value changes there.
// - System levels reach displayBacklight at most once per 50 ms (the latest
//   wins, measured on the main queue's clock) and are never written back.
//   A client's level is written once; an unchanged level, and the value
//   current at activation, are never written.
// - A failed activation changes nothing: the display bound before stays
//   bound, targetDisplayID stays on it, and writes keep going to it.
// - The availability and disable flags are bound at the first successful
//   activation, once; invalidate() leaves them following (unavailable,
//   disabled).
// - Nothing is rounded or clamped here.
//
//   auto controller = BacklightController::make();
//   mainQueue().async([=] { controller->activate(displayID); });
//   auto token = controller->displayBacklight().sink([](const Backlight& backlight) { ... });

#include "WexCore/Display/Backlight.hpp"
#include "WexFoundation/Concurrency/Published.hpp"

#include "WexBase/Cancellable.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::log {
class Logger;
}

namespace platform::display {
struct ScreenInfo;
}

namespace WexCore {

class WCCoreBrightnessClient;
class WCCoreBrightnessDisplay;

class BacklightController : public std::enable_shared_from_this<BacklightController> {
public:
    // Over the brightness client (non-null).
    static std::shared_ptr<BacklightController> make(std::shared_ptr<WCCoreBrightnessClient> client);
    ~BacklightController();
    BacklightController(const BacklightController&) = delete;
    BacklightController& operator=(const BacklightController&) = delete;

    // Binds to a display; false (and an error in the log) when the client
    // has no such display.
    bool activate(std::optional<std::int64_t> displayID);
    // The same for a screen's display ID (none when no connector matched it).
    bool activate(const platform::display::ScreenInfo& screen);
    void invalidate();
    // The bound display's level; none when unbound.
    std::optional<float> currentBrightness() const;
    // Writes a level for the bound display; displayBacklight follows when
    // the system reports it.
    void setBrightness(float level);

    const WexFoundation::Published<bool>& shouldDisableDisplayControls() const { return shouldDisableDisplayControls_; }
    const WexFoundation::Published<bool>& isDisplayBacklightAvailable() const { return isDisplayBacklightAvailable_; }
    const WexFoundation::Published<Backlight>& displayBacklight() const { return displayBacklight_; }
    void setDisplayBacklight(Backlight backlight) { displayBacklight_.set(backlight); }
    std::int64_t targetDisplayID() const { return targetDisplayID_; }

    // Level changes of the system reach displayBacklight at most this often.
    static constexpr auto throttleInterval = std::chrono::milliseconds(50);

private:
    explicit BacklightController(std::shared_ptr<WCCoreBrightnessClient> client);
    WCCoreBrightnessClient& client() const;
    void installDisplayBindings(const std::shared_ptr<WCCoreBrightnessDisplay>& display);
    void setFromSystem(Backlight backlight);

    const std::shared_ptr<WCCoreBrightnessClient> client_;
    std::unique_ptr<platform::log::Logger> logger_;
    WexFoundation::Published<bool> shouldDisableDisplayControls_{false};
    WexFoundation::Published<bool> isDisplayBacklightAvailable_{false};
    WexFoundation::Published<Backlight> displayBacklight_{Backlight{}};
    WexFoundation::Published<std::shared_ptr<WCCoreBrightnessDisplay>> displayObject_{std::shared_ptr<WCCoreBrightnessDisplay>()};
    WexFoundation::Published<Backlight> displayBacklightInternal_{Backlight{}};
    // Main-queue state. The system's levels still being copied: a count, not
    // a flag, so that the reset queued by an earlier copy does not clear it
    // while a later copy's write-back is still queued.
    int isUpdatingDisplayBacklight_ = 0;
    std::int64_t targetDisplayID_ = -1;
    std::vector<WexBase::Cancellable> flagBindings_;
    std::vector<WexBase::Cancellable> cancellables_;
    std::vector<WexBase::Cancellable> displayCancellables_;
};

} // namespace WexCore
