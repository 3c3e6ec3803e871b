#pragma once

// The one client of this computer's display features: per-display
// brightness, the keyboard light, True Tone (which Linux lacks) and the night
// light. It finds out which features exist, keeps their values in observable
// properties that follow the system's changes, and writes changes back. It
// rounds, clamps and steps nothing.
//
// GUARANTEES
// - activate() runs once (later calls do nothing): it evaluates the
//   features, reads the displays and starts following the system before it
//   returns.
// - The properties change on the display services' thread; followers that
//   update interface state move to the main queue themselves.
// - displaysByID() hands out a snapshot, taken under the client's lock.
//   Records of displays that disappear stay, with their last values: a
//   controller bound to one keeps a record to read.
// - A write the system cannot take is dropped (True Tone's and the night
//   light's with a fault in the log); no error reaches the caller.
//
//   auto client = WCCoreBrightnessClient::make();
//   client->activate();
//   auto token = client->keyboardBacklightBrightness.sink([](const float& level) { ... });

#include "WexCore/Display/CBNightShiftState.hpp"
#include "WexCore/Display/WCCoreBrightnessDisplay.hpp"
#include "WexFoundation/Concurrency/Published.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::display {
class DisplayServices;
class DrmDisplays;
struct DisplayEvent;
} // namespace platform::display

namespace platform::log {
class Logger;
}

namespace WexCore {

class WCCoreBrightnessClient : public std::enable_shared_from_this<WCCoreBrightnessClient> {
public:
    struct Options {
        // Empty: the system's (sysfs, logind, UPower, the desktop).
        std::shared_ptr<platform::display::DisplayServices> services;
    };

    static std::shared_ptr<WCCoreBrightnessClient> make(Options options = {});
    ~WCCoreBrightnessClient();
    WCCoreBrightnessClient(const WCCoreBrightnessClient&) = delete;
    WCCoreBrightnessClient& operator=(const WCCoreBrightnessClient&) = delete;

    void activate();
    bool isActivated() const;
    // Reads the display list and every listed display again.
    void refreshDisplays();

    std::map<std::uint64_t, std::shared_ptr<WCCoreBrightnessDisplay>> displaysByID() const;
    std::vector<std::uint32_t> keyboardIDs() const;

    void updateDisplayBrightnessForDisplay(std::uint64_t displayID, float value);
    // Every keyboard light.
    void updateKeyboardBrightnessWithValue(float value);
    void updateTrueToneEnabled(bool enabled);
    void updateNightShiftActive(bool active);

    // The light or dark theme through this client's services.
    bool hasThemeFunctions() const;
    std::optional<std::int64_t> theme() const;
    void setTheme(std::int64_t theme) const;

    // Whether the display is the computer's own panel.
    static bool isBuiltInDisplayWithID(std::uint64_t displayID);

    WexFoundation::Published<bool> keyboardBacklightAvailable{false};
    WexFoundation::Published<bool> keyboardBacklightSaturated{false};
    WexFoundation::Published<float> keyboardBacklightBrightness{0.0F};
    WexFoundation::Published<bool> trueToneAvailable{false};
    WexFoundation::Published<bool> trueToneEnabled{false};
    WexFoundation::Published<bool> nightShiftAvailable{false};
    WexFoundation::Published<CBNightShiftState> nightShiftState{CBNightShiftState{}};

private:
    explicit WCCoreBrightnessClient(std::shared_ptr<platform::display::DisplayServices> services);

    void evaluateFeatureAvailability() WEX_REQUIRES(lock_);
    void refreshDisplaysLocked() WEX_REQUIRES(lock_);
    bool evaluateKeyboardBacklightAvailability() WEX_REQUIRES(lock_);
    bool evaluateNightShiftAvailability();
    void readKeyboardValues(std::uint32_t keyboardID);
    bool readNightShiftState();
    void handle(const platform::display::DisplayEvent& event);

    std::shared_ptr<platform::display::DisplayServices> services_;
    std::unique_ptr<platform::log::Logger> log_;
    mutable WexBase::UnfairLock lock_;
    std::map<std::uint64_t, std::shared_ptr<WCCoreBrightnessDisplay>> mutableDisplaysByID_ WEX_GUARDED_BY(lock_);
    std::vector<std::uint32_t> keyboardIDs_ WEX_GUARDED_BY(lock_);
    bool isActivated_ WEX_GUARDED_BY(lock_) = false;
    WexBase::Cancellable observation_;
};

// The Sidecar device behind a virtual display; Linux has none.
struct WCSidecarDisplayInfo {
    WexBase::UUID identifier;
    std::string name;
};

// A display's lasting UUID (from its EDID); none without one.
std::optional<WexBase::UUID> WCGetDisplayUUID(std::uint32_t displayID);
std::optional<WexBase::UUID> WCGetDisplayUUID(std::uint32_t displayID, const platform::display::DrmDisplays& displays);
// The displays in use now, at most 16.
std::set<std::uint32_t> WCGetActiveDisplayIdentifiers();
std::set<std::uint32_t> WCGetActiveDisplayIdentifiers(const platform::display::DrmDisplays& displays);
// Always none: no Sidecar on Linux.
std::optional<WCSidecarDisplayInfo> WCGetSidecarDisplayInfo(std::uint32_t displayID);

} // namespace WexCore
