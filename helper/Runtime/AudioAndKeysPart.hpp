#pragma once

// The helper runtime's audio and keys, made from the feeds and store:
//   - the audio side (HelperAudio: the audio system on the sound server and
//     the audio router; the feeds' classic client sets listening modes for
//     its route requests), activated once the feeds and scripting have
//     started; its input lock follows the preferences while it runs, and
//     its putting the input back reaches Options::inputLockRestored;
//   - the display's features (the media keys' brightness, the actions'
//     theme) and the display features controller over them (the tray's
//     night light and keyboard light, the night-light action), activated at
//     launch on the main queue;
//   - the host of the media-key agent on the feeds' server
//     (KeyInterceptor::KeyInterceptorHost) and the helper's media keys
//     (HelperMediaKeys, made once the helper serves: the agent takes the
//     volume and brightness keys while the native HUD is to be hidden and
//     their HUD events are enabled; presses move the output's volume through
//     the audio router and the display's brightness and reach
//     Options::showActionHUD);
//   - the global keyboard shortcuts (HelperGlobalShortcuts): the Shortcuts
//     pane's shortcuts bound through the desktop portal once the helper
//     serves, each running Options::runAction.
//
// GUARANTEES
// - The start functions run on the runtime's starter thread once the helper
//   serves; each does nothing after its stop (the stop may come first).
// - standDownMediaKeys() gives the keys back and ends the agent for good (the
//   host's bound: about two seconds); it holds nothing while it waits.
// - stop() ends the input lock's observations, then releases the router;
//   the display features controller is invalidated on the main queue.

#include "helper/Audio/HelperAudio.hpp"
#include "helper/Keys/HelperGlobalShortcuts.hpp"
#include "helper/Keys/HelperMediaKeys.hpp"
#include "helper/Runtime/FeedsAndStorePart.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::display {
class DisplayServices;
}

namespace WexCore {
class DisplayFeaturesController;
}

namespace KeyInterceptor {
class KeyInterceptorHost;
}

namespace WexloHelper {

class AudioAndKeysPart {
public:
    struct Options {
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // A media key the helper applied (volume or brightness, with the level the key left); main queue.
        std::function<void(WexCore::ActionHUDTriggerEvent, double value)> showActionHUD = [](WexCore::ActionHUDTriggerEvent, double) {};
        // The input lock put the input back on the named device.
        std::function<void(const std::string& name)> inputLockRestored = [](const std::string&) {};
        // Runs a registered action (a global shortcut's).
        std::function<void(const std::string& identifier)> runAction = [](const std::string&) {};
    };

    AudioAndKeysPart(FeedsAndStorePart& feedsAndStore, Options options);
    ~AudioAndKeysPart();
    AudioAndKeysPart(const AudioAndKeysPart&) = delete;
    AudioAndKeysPart& operator=(const AudioAndKeysPart&) = delete;

    // Shared with work it may outlast.
    const std::shared_ptr<HelperAudio>& audio() const { return audio_; }
    const std::shared_ptr<platform::display::DisplayServices>& display() const { return display_; }
    const std::shared_ptr<WexCore::DisplayFeaturesController>& displayFeatures() const { return displayFeatures_; }
    // On the main queue, at launch.
    void activateDisplayFeatures();
    KeyInterceptor::KeyInterceptorHost& keyInterceptor() const { return *keyInterceptor_; }

    // The media keys follow the preferences once the helper serves: the agent
    // reaches the helper through its served name.
    void startMediaKeys();
    void startGlobalShortcuts();
    // The audio side, once the feeds run; without it the rest runs on.
    void startAudio();
    void standDownMediaKeys();
    // No shortcut runs an action from here on.
    void stopGlobalShortcuts();
    void stop();

private:
    FeedsAndStorePart& feedsAndStore_;
    const Options options_;
    const std::shared_ptr<HelperAudio> audio_;
    // The input lock's preferences, followed while the audio side runs.
    WexBase::UnfairLock inputLockLock_;
    std::vector<WexBase::Cancellable> inputLockObservations_ WEX_GUARDED_BY(inputLockLock_);
    bool inputLockStopped_ WEX_GUARDED_BY(inputLockLock_) = false;
    const std::shared_ptr<platform::display::DisplayServices> display_;
    const std::shared_ptr<WexCore::DisplayFeaturesController> displayFeatures_;
    // The media keys (made at launch) hand it the keys to take and apply its presses.
    const std::shared_ptr<KeyInterceptor::KeyInterceptorHost> keyInterceptor_;
    // Made once, then only used: the pointers taken under the lock stay good.
    WexBase::UnfairLock mediaKeysLock_;
    std::optional<HelperMediaKeys> mediaKeys_ WEX_GUARDED_BY(mediaKeysLock_);
    bool mediaKeysStoodDown_ WEX_GUARDED_BY(mediaKeysLock_) = false;
    WexBase::UnfairLock globalShortcutsLock_;
    std::optional<HelperGlobalShortcuts> globalShortcuts_ WEX_GUARDED_BY(globalShortcutsLock_);
    bool globalShortcutsStopped_ WEX_GUARDED_BY(globalShortcutsLock_) = false;
};

} // namespace WexloHelper
