/*
 * Installs an event tap on a thread of its own and decides for each key event whether to swallow
 * it or let it pass. installTap starts the thread and waits for createTap's outcome; events then
 * go through handleEvent and decide to one of two key handlers, which call handler_ for each press
 * they swallow. The tap and the interception settings sit behind locks because other threads
 * change them, while the sets of swallowed key-downs are touched only on the event path. removeTap
 * ends the tap without waiting, and stop also waits for the thread within a bound.
 */
#include "media-key-tap/KeyInterceptorController.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"

#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <pthread.h>
#include <semaphore>
#include <string>
#include <utility>

namespace KeyInterceptor {

using platform::inputtap::TapEvent;
using platform::inputtap::TapEventType;
using platform::inputtap::TapPlacement;
using platform::inputtap::TapVerdict;

namespace {

const std::string& subsystem() {
    static const std::string value = KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor");
    return value;
}

// The controller that most recently created a tap: the invalidation callback
// receives the tap alone.
LockedState<std::shared_ptr<KeyInterceptorController>>& currentController() {
    // A strong reference: a controller that has created a tap stays alive until stop() clears this
    // or another controller's tap replaces it. removeTap() alone does not clear it.
    static LockedState<std::shared_ptr<KeyInterceptorController>> current;
    return current;
}

// The outcome of one installation, handed from the tap thread to installTap.
struct InstallResult {
    // Empty when the controller was gone before the thread could use it, false when no placement
    // gave a tap.
    LockedState<std::optional<bool>> created;
    // Starts at zero, so installTap blocks until the thread releases it.
    std::binary_semaphore reported{0};
};

// Clears the callback's entry time on every way out.
class CallbackScope {
public:
    CallbackScope(LockedState<std::optional<platform::dispatch::Clock::TimePoint>>& entry,
                  const platform::dispatch::Clock& clock)
        : entry_(entry) {
        entry_.set(clock.now());
    }
    ~CallbackScope() { entry_.set(std::nullopt); }
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;

private:
    LockedState<std::optional<platform::dispatch::Clock::TimePoint>>& entry_;
};

// Either of these held is enough to let the key pass.
constexpr std::uint64_t kInterceptBlockingFlags = platform::inputtap::kControlFlag | platform::inputtap::kCommandFlag;
constexpr std::uint64_t kOptionShiftFlags = platform::inputtap::kAlternateFlag | platform::inputtap::kShiftFlag;

} // namespace

// Held by shared pointer in the controller and in each tap thread, so a thread can still count
// itself out after the controller is destroyed.
struct KeyInterceptorController::TapThreads {
    WexBase::UnfairLock lock;
    std::condition_variable_any ended;
    int running WEX_GUARDED_BY(lock) = 0;

    // Counts one thread from its start until the end of its body.
    class Scope {
    public:
        // Does not add to the count: installTap has already done so before starting the thread.
        explicit Scope(std::shared_ptr<TapThreads> threads) : threads_(std::move(threads)) {}
        ~Scope() {
            WexBase::UnfairLockGuard guard(threads_->lock);
            --threads_->running;
            threads_->ended.notify_all();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<TapThreads> threads_;
    };
};

InstallError::InstallError(Code code)
    : WexBase::Error("CGEvent.tapCreate returned nil (missing Accessibility permission?)"), code_(code) {}

const std::map<std::int64_t, MediaKeyType>& dedicatedKeyCodes() {
    static const std::map<std::int64_t, MediaKeyType> table{{144, MediaKeyType::brightnessUp},
                                                            {145, MediaKeyType::brightnessDown}};
    return table;
}

// A null event gives 0, the same as an event whose sender is 0.
std::uint64_t keyinterceptor_event_sender_id(const TapEvent* event) { return event ? event->senderID : 0; }

// Controllers must be owned by a shared_ptr, because installTap and createTap obtain references
// through weak_from_this and shared_from_this.
std::shared_ptr<KeyInterceptorController> KeyInterceptorController::create(
    std::shared_ptr<platform::inputtap::EventTapFactory> factory, Handler handler, platform::dispatch::Clock clock) {
    return std::shared_ptr<KeyInterceptorController>(
        new KeyInterceptorController(std::move(factory), std::move(handler), std::move(clock)));
}

KeyInterceptorController::KeyInterceptorController(std::shared_ptr<platform::inputtap::EventTapFactory> factory,
                                                   Handler handler, platform::dispatch::Clock clock)
    : logger_(subsystem(), "EventTap"),
      handler_(std::move(handler)),
      factory_(std::move(factory)),
      clock_(std::move(clock)),
      tapThreads_(std::make_shared<TapThreads>()) {}

KeyInterceptorController::~KeyInterceptorController() { removeTap(); }

// Returns once the tap exists, or throws InstallError if none could be created; with a tap already
// recorded it does nothing. A failure to start the thread is passed on as the exception
// std::thread threw.
void KeyInterceptorController::installTap() {
    if (hasTap()) return;
    auto result = std::make_shared<InstallResult>();
    {
        WexBase::UnfairLockGuard guard(tapThreads_->lock);
        // Counted before the thread starts, so a stop() that comes before the body runs still
        // waits for it.
        ++tapThreads_->running;
    }
    std::thread thread;
    try {
        thread = std::thread([weak = weak_from_this(), result, this_logger = logger_, threads = tapThreads_]() mutable {
            // Declared first, so it counts the thread as ended only once
            // everything the body holds (the controller among it) is let go.
            const TapThreads::Scope counted(std::move(threads));
            const auto logger = std::move(this_logger);
            // The strong reference lasts for the whole body. The tap's callback holds a plain
            // this, so the controller must not go away while the tap runs.
            const auto controller = std::exchange(weak, {}).lock();
            if (!controller) {
                result->reported.release();
                return;
            }
            const bool created = controller->createTap();
            // Stored before the release below, since installTap reads it as soon as it wakes.
            result->created.set(created);
            // Must come before run(), which keeps this thread until the tap stops; installTap
            // would otherwise wait all that time.
            result->reported.release();
            if (!created) return;
            const auto tap = controller->tapState_.withLock([](TapState& state) { return state.tap; });
            // The tap may have been removed since createTap recorded it; the thread then ends
            // without running it.
            if (tap) tap->run();
            logger.debug("Tap thread exiting");
        });
    } catch (...) {
        // No thread was made.
        WexBase::UnfairLockGuard guard(tapThreads_->lock);
        // Takes back the count by hand, as no Scope exists to do it; stop() would otherwise wait
        // its full bound for nothing.
        --tapThreads_->running;
        throw;
    }
    // Thread names are at most 15 bytes: the start of "<prefix>.Wexlo.KeyInterceptor".
    pthread_setname_np(thread.native_handle(), subsystem().substr(0, 15).c_str());
    // Read before detach(), after which the thread object no longer has an identifier.
    tapState_.withLock([&](TapState& state) { state.thread = thread.get_id(); });
    // The thread ends by itself once its tap stops; removeTap() never waits
    // for it, so a callback that hangs cannot hang the watchdog's way out.
    // Only stop() waits, within its bound.
    thread.detach();
    result->reported.acquire();

    // Comparing with an optional holding true makes both false and empty count as failure.
    if (result->created.get() != std::optional<bool>(true)) {
        // Also drops the thread identifier recorded above.
        tapState_.set(TapState{});
        throw InstallError();
    }
    logger_.notice("Event tap installed");
}

// Tries the HID placement first and falls back to the session one; the first tap that can be
// created is kept. Runs on the tap thread.
bool KeyInterceptorController::createTap() {
    static constexpr std::pair<TapPlacement, const char*> placements[] = {{TapPlacement::hid, "HID"},
                                                                          {TapPlacement::session, "session"}};
    for (const auto& [placement, name] : placements) {
        auto tap = factory_->create(placement, [this](const TapEvent& event) { return handleEvent(event); });
        if (!tap) {
            logger_.error(fmt::format("Failed to create {} event tap", name));
            continue;
        }
        tap->setEnabled(true);
        // The tap and the current controller are recorded before the callback is set. An
        // invalidation arriving earlier would find no match in tapInvalidated and go unreported.
        tapState_.withLock([&](TapState& state) { state.tap = tap; });
        currentController().set(shared_from_this());
        tap->setInvalidationCallback(&KeyInterceptorController::tapInvalidated);
        logger_.notice(fmt::format("Created {} event tap", name));
        return true;
    }
    return false;
}

void KeyInterceptorController::removeTap() {
    // Takes the whole state in one step, so of two callers at once only one gets the tap. The
    // calls below run outside the lock, which tapInvalidated takes too.
    const TapState taken = tapState_.withLock([](TapState& state) { return std::exchange(state, TapState{}); });
    if (!taken.tap) return;
    taken.tap->setEnabled(false);
    // Closing the devices releases their grabs; the invalidation callback
    // then finds no recorded tap and does nothing.
    taken.tap->invalidate();
    taken.tap->stop();
    logger_.notice("Event tap removed");
}

// Returns true once no tap thread of this controller is left, false if one is still running when
// the bound has passed.
bool KeyInterceptorController::stop(std::chrono::milliseconds bound) {
    removeTap();
    currentController().withLock([&](std::shared_ptr<KeyInterceptorController>& current) {
        // A newer controller may have taken the place; its reference is left alone.
        if (current.get() == this) current.reset();
    });
    // One deadline for the whole wait, so repeated wake-ups cannot stretch the bound.
    const auto deadline = std::chrono::steady_clock::now() + bound;
    WexBase::UnfairUniqueLock lock(tapThreads_->lock);
    while (tapThreads_->running > 0) {
        // The count is read again after a time-out, because the last thread may have ended just at
        // the deadline.
        if (tapThreads_->ended.wait_until(lock, deadline) == std::cv_status::timeout) return tapThreads_->running == 0;
    }
    return true;
}

// Works on the existing tap and never creates one; false means there is none and installTap is
// needed.
bool KeyInterceptorController::reEnableTap() {
    const auto tap = tapState_.withLock([](TapState& state) { return state.tap; });
    if (!tap) return false;
    tap->setEnabled(true);
    logger_.notice("Event tap re-enabled");
    return true;
}

// Tells whether a tap is recorded, not whether it is enabled.
bool KeyInterceptorController::hasTap() {
    return tapState_.withLock([](TapState& state) { return state.tap != nullptr; });
}

void KeyInterceptorController::tapInvalidated(platform::inputtap::EventTap& tap) {
    const auto controller = currentController().get();
    if (!controller) return;
    // Comparison and clearing share one lock, so a tap already removed on purpose or replaced is
    // not reported as lost.
    const bool wasCurrent = controller->tapState_.withLock([&](TapState& state) {
        if (state.tap.get() != &tap) return false;
        // The tap's loop is not stopped from here: it ends on its own.
        state = TapState{};
        return true;
    });
    if (!wasCurrent) return;
    controller->logger_.error("Event tap port was invalidated by the system");
    // Called with the state lock released, so the callback may itself use methods that take it,
    // such as hasTap.
    if (controller->onTapInvalidated) controller->onTapInvalidated();
}

// Seconds since the callback now running began, or none between events: 250 ms reads as 0.25. Lets
// another thread notice a callback that hangs.
std::optional<double> KeyInterceptorController::callbackElapsedTime() {
    const auto entry = callbackEntryTime_.get();
    if (!entry) return std::nullopt;
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - *entry).count();
    return static_cast<double>(nanoseconds) / 1e9;
}

void KeyInterceptorController::setHostConnected(bool connected) {
    interceptionState_.withLock([&](InterceptionState& state) { state.isHostConnected = connected; });
}

// Replaces the whole set; an empty one intercepts nothing. A key-down already swallowed still has
// its key-up swallowed.
void KeyInterceptorController::setInterceptedKeyTypes(std::set<std::int64_t> rawValues) {
    interceptionState_.withLock([&](InterceptionState& state) { state.interceptedKeyTypes = std::move(rawValues); });
}

bool KeyInterceptorController::shouldIntercept(MediaKeyType type, std::uint64_t modifierFlags) {
    // Both values are read under one lock, so they belong to the same moment.
    const auto [connected, wanted] = interceptionState_.withLock([&](InterceptionState& state) {
        return std::pair{state.isHostConnected, state.interceptedKeyTypes.count(rawValue(type)) != 0};
    });
    if (!connected || !wanted) return false;
    if ((modifierFlags & kInterceptBlockingFlags) != 0) return false;
    // Option alone hands the key to the desktop; Option with Shift does not.
    if ((modifierFlags & kOptionShiftFlags) == platform::inputtap::kAlternateFlag) return false;
    return true;
}

TapVerdict KeyInterceptorController::handleEvent(const TapEvent& event) {
    // Covers everything decide does, including the handler, so a slow handler shows in
    // callbackElapsedTime.
    const CallbackScope scope(callbackEntryTime_, clock_);
    return decide(event);
}

TapVerdict KeyInterceptorController::decide(const TapEvent& event) {
    switch (event.type) {
    case TapEventType::tapDisabledByTimeout:
    case TapEventType::tapDisabledByUserInput:
        logger_.error(fmt::format("Event tap was disabled by the system ({})", static_cast<std::uint32_t>(event.type)));
        // Events may have been lost: a later key-up must not be swallowed
        // for a key-down whose own key-up went missing.
        consumedKeyDowns_.clear();
        consumedDedicatedKeyDowns_.clear();
        // Runs inside the callback, so its duration counts as callback time too. The tap is not
        // re-enabled here.
        if (onTapDisabled) onTapDisabled(event.type);
        return TapVerdict::pass;
    case TapEventType::keyDown:
    case TapEventType::keyUp: return handleDedicatedKey(event);
    case TapEventType::systemDefined: return handleAuxControl(event);
    }
    return TapVerdict::pass;
}

// The key is packed into data1: key code in bits 16 to 31, state in bits 8 to 15, repeat in bit 0.
// For example, 0x20A01 gives key code 2, state 10 and a repeat.
TapVerdict KeyInterceptorController::handleAuxControl(const TapEvent& event) {
    if (event.subtype != platform::inputtap::kAuxControlButtonsSubtype) return TapVerdict::pass;
    const std::int64_t keyCode = event.data1 >> 16 & 0xffffu;
    const std::uint32_t keyState = event.data1 >> 8 & 0xffu;
    const bool isRepeat = (event.data1 & 1u) != 0;
    if (keyState == platform::inputtap::kAuxKeyDown) {
        const auto type = mediaKeyTypeFromRawValue(keyCode);
        if (!type || !shouldIntercept(*type, event.flags)) return TapVerdict::pass;
        // A set, so a held key that repeats leaves a single entry and its one key-up clears it.
        consumedKeyDowns_.insert(keyCode);
        handler_(Press{*type, isRepeat, event.flags & platform::inputtap::kDeviceIndependentFlagsMask,
                       keyinterceptor_event_sender_id(&event), false});
        return TapVerdict::swallow;
    }
    if (keyState == platform::inputtap::kAuxKeyUp) {
        // Looks only at what was swallowed, not at the host: the key-up of a
        // key-down swallowed before a disconnect is swallowed after it too.
        return consumedKeyDowns_.erase(keyCode) != 0 ? TapVerdict::swallow : TapVerdict::pass;
    }
    // States other than down and up are left to the system.
    return TapVerdict::pass;
}

TapVerdict KeyInterceptorController::handleDedicatedKey(const TapEvent& event) {
    const auto found = dedicatedKeyCodes().find(event.keyCode);
    if (found == dedicatedKeyCodes().end()) return TapVerdict::pass;
    if (event.type == TapEventType::keyUp) {
        // Follows only what was swallowed, as for the auxiliary keys, so applications do not see
        // half of a press. These codes have a set of their own because the two kinds of event
        // number their keys separately.
        return consumedDedicatedKeyDowns_.erase(event.keyCode) != 0 ? TapVerdict::swallow : TapVerdict::pass;
    }
    // Passes the key-down without recording it, so the matching key-up passes too.
    if (!shouldIntercept(found->second, event.flags)) return TapVerdict::pass;
    consumedDedicatedKeyDowns_.insert(event.keyCode);
    handler_(Press{found->second, event.autorepeat, event.flags & platform::inputtap::kDeviceIndependentFlagsMask,
                   keyinterceptor_event_sender_id(&event), true});
    return TapVerdict::swallow;
}

} // namespace KeyInterceptor
