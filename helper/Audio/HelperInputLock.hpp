#pragma once

// The audio input lock on the helper's audio side: while the preference
// audioDeviceInputLockEnabled is on, the default input (microphone) stays
// on the locked device, so that a headset whose connection makes its own
// microphone the default input (the sound server's switch on connect) gives
// it back.
//
// WHICH DEVICE
// The locked device is the first present input of: the chosen device
// (inputLockedAudioDeviceUID), the chosen second device
// (secondaryInputLockedAudioDeviceUID), and, when neither is chosen or
// present, the input that was the default when the lock went on. A locked
// device that is not present holds nothing: the input stays where it went.
//
// GUARANTEES
// - It follows the routing provider's default input and each
//   settingsChanged(); whenever the lock is on and the default input is
//   another device than the locked one, it makes the locked device the
//   default input once and says so through Options::restored (its name,
//   for the HUD "Audio Input Lock activates"). A lock that goes on with a
//   chosen device that is not the default makes it the default at once.
// - Work runs on a queue of its own, never on the main queue (the sound
//   server's write blocks until it answers), in the order of the changes.
//   Options::settings is read at each change, on its thread (the provider's
//   publication on the main queue; settingsChanged()'s caller, which reads
//   the default input then too).
// - stop() ends the observation and waits for work under way; nothing is
//   put back after it. Not on the lock's queue. The destructor ends the
//   observation only (the last holder may be a check on the queue).
// - A settings change that turns the lock on keeps the default input it
//   reads then, also while the sound server's announcement of a change made
//   just before is still on its way (its mirror, which the read sees, is
//   ahead of its announcements).
//
//   auto lock = HelperInputLock::make(provider, {.settings = readPreferences, .restored = showHUD});
//   lock->settingsChanged();                   // after a preference changed
//   lock->stop();

#include "WexBase/Cancellable.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace WexAudio {
class DefaultAudioInputLockRoutingProvider;
}

namespace WexloHelper {

class HelperInputLock : public std::enable_shared_from_this<HelperInputLock> {
public:
    // The lock's preferences as they stand.
    struct Settings {
        bool enabled = false;
        std::optional<std::string> primary{};
        std::optional<std::string> secondary{};
    };
    struct Options {
        std::function<Settings()> settings = [] { return Settings{}; };
        // The lock made this device the default input again; its name.
        std::function<void(const std::string&)> restored = [](const std::string&) {};
        // Why the input could not be put back.
        std::function<void(std::string_view)> say = [](std::string_view) {};
    };

    // Throws std::invalid_argument without a provider.
    static std::shared_ptr<HelperInputLock> make(std::shared_ptr<WexAudio::DefaultAudioInputLockRoutingProvider> provider,
                                                 Options options);
    ~HelperInputLock();
    HelperInputLock(const HelperInputLock&) = delete;
    HelperInputLock& operator=(const HelperInputLock&) = delete;

    // A preference of the lock changed: the current input is checked again.
    void settingsChanged();
    void stop();

private:
    HelperInputLock(std::shared_ptr<WexAudio::DefaultAudioInputLockRoutingProvider> provider, Options options);
    void start();
    // What a check follows: the provider's announcement of the default
    // input, or settingsChanged() (which reads the default input itself).
    enum class Cause { announced, settingsChanged };
    // On queue_: the default input is now `current`, the settings as they stood then.
    void check(const std::optional<std::string>& current, const Settings& settings, Cause cause);
    std::optional<std::string> lockedDevice(const Settings& settings) const;

    const std::shared_ptr<WexAudio::DefaultAudioInputLockRoutingProvider> provider_;
    const Options options_;
    const platform::dispatch::DispatchQueue queue_{"HelperInputLock"};
    WexBase::Cancellable inputs_;
    // Confined to queue_ (on_ first set by start(), before any work).
    bool stopped_ = false;
    // Whether the settings said on at the last settings change (at start()
    // before the first one).
    bool on_ = false;
    // The input that was the default while the lock was off (the last one)
    // or when a settings change turned it on, kept while it is on.
    std::optional<std::string> held_{};
};

} // namespace WexloHelper
