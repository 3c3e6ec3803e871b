#pragma once

// Owns the agent's one event tap. The tap runs on a thread of its own, sees
// the media keys before the desktop does, and for each press decides whether
// to swallow it and hand it to the press handler or to let it through. It
// keeps key-ups consistent with the key-downs it swallowed, records when its
// callback began (the watchdog reads it) and reports when the system disables
// the tap or invalidates it.
//
// The tap comes from a platform::inputtap::EventTapFactory at one of two
// placements, tried in order: "HID" (evdev devices) and "session". On Linux
// the tap is its own port, run-loop source and run loop: its run() is the
// tap thread's loop and stop() ends it.
//
//   auto controller = KeyInterceptorController::create(factory, [&](const Press& p) { forward(p); });
//   controller->setHostConnected(true);
//   controller->setInterceptedKeyTypes({0, 1, 7});
//   controller->installTap();                 // throws InstallError
//
// The callbacks onTapDisabled and onTapInvalidated are set before installTap().

#include "media-key-tap/LockedState.hpp"
#include "media-key-tap/MediaKeyType.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/inputtap/EventTap.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Error.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

namespace KeyInterceptor {

struct Press {
    MediaKeyType keyType = MediaKeyType::soundUp;
    bool isRepeat = false;
    // Device-independent bits only (mask 0xffff0000).
    std::uint64_t modifierFlags = 0;
    // The producing device's sender identifier, 0 when unknown.
    std::uint64_t keyboardIdentifier = 0;
    bool isDedicatedKey = false;

    bool operator==(const Press&) const = default;
};

class InstallError : public WexBase::Error {
public:
    enum class Code { tapCreationFailed };
    explicit InstallError(Code code = Code::tapCreationFailed);
    Code code() const { return code_; }

private:
    Code code_;
};

// Keyboard key codes of dedicated brightness keys sent as ordinary key events:
// 144 is brightnessUp, 145 brightnessDown. (The host's key codes; evdev's 144
// and 145 are other keys and never reach this table.)
const std::map<std::int64_t, MediaKeyType>& dedicatedKeyCodes();

// The sender identifier of the device that produced the event (on evdev a
// hash of bus, vendor, product and phys); 0 for no event or when unknown.
std::uint64_t keyinterceptor_event_sender_id(const platform::inputtap::TapEvent* event);

class KeyInterceptorController : public std::enable_shared_from_this<KeyInterceptorController> {
public:
    using Handler = std::function<void(const Press&)>;

    struct InterceptionState {
        std::set<std::int64_t> interceptedKeyTypes;
        bool isHostConnected = false;
    };
    struct TapState {
        std::optional<std::thread::id> thread;
        // The created tap: port, source and run loop in one.
        std::shared_ptr<platform::inputtap::EventTap> tap;
    };

    static std::shared_ptr<KeyInterceptorController> create(
        std::shared_ptr<platform::inputtap::EventTapFactory> factory, Handler handler,
        platform::dispatch::Clock clock = platform::dispatch::Clock::steady());
    ~KeyInterceptorController();
    KeyInterceptorController(const KeyInterceptorController&) = delete;
    KeyInterceptorController& operator=(const KeyInterceptorController&) = delete;

    // Installs the tap if none is, on a new thread; returns once the thread
    // has made it. Throws InstallError when neither placement works.
    void installTap();
    // Removes the tap if there is one; any thread, any time.
    void removeTap();
    // Removes the tap for good (the invalidation callback no longer finds
    // this controller) and waits until every tap thread it started has
    // ended, at most `bound`. False when one still runs then: a callback
    // that hangs.
    bool stop(std::chrono::milliseconds bound);
    // Enables the installed tap again; false when there is none.
    bool reEnableTap();
    bool hasTap();

    // Seconds since the running callback began; nullopt between callbacks.
    std::optional<double> callbackElapsedTime();

    void setHostConnected(bool connected);
    void setInterceptedKeyTypes(std::set<std::int64_t> rawValues);
    bool shouldIntercept(MediaKeyType type, std::uint64_t modifierFlags);

    // The tap's callback (on the tap thread).
    platform::inputtap::TapVerdict handleEvent(const platform::inputtap::TapEvent& event);

    std::function<void(platform::inputtap::TapEventType)> onTapDisabled;
    std::function<void()> onTapInvalidated;

private:
    KeyInterceptorController(std::shared_ptr<platform::inputtap::EventTapFactory> factory, Handler handler,
                             platform::dispatch::Clock clock);

    platform::inputtap::TapVerdict decide(const platform::inputtap::TapEvent& event);
    platform::inputtap::TapVerdict handleDedicatedKey(const platform::inputtap::TapEvent& event);
    platform::inputtap::TapVerdict handleAuxControl(const platform::inputtap::TapEvent& event);
    bool createTap();
    static void tapInvalidated(platform::inputtap::EventTap& tap);

    platform::log::Logger logger_;
    LockedState<InterceptionState> interceptionState_;
    Handler handler_;
    std::shared_ptr<platform::inputtap::EventTapFactory> factory_;
    platform::dispatch::Clock clock_;
    LockedState<std::optional<platform::dispatch::Clock::TimePoint>> callbackEntryTime_;
    // Touched only on the tap thread.
    std::set<std::int64_t> consumedKeyDowns_;
    std::set<std::int64_t> consumedDedicatedKeyDowns_;
    LockedState<TapState> tapState_;
    // How many tap threads run; shared with them, which end after this.
    struct TapThreads;
    std::shared_ptr<TapThreads> tapThreads_;
};

} // namespace KeyInterceptor
