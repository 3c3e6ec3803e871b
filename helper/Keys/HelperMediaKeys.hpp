#pragma once

// The media keys of the running helper. While the native volume display is
// to be hidden (isHideNativeVolumeHUDEnabled) the helper takes the keys whose
// action-HUD event is enabled (not in disabledActionHUDTriggerEvents) from
// the desktop: volume up, down and mute with the volume event, brightness up
// and down with the brightness event. The media-key agent swallows them, the
// helper applies each press (the volume keys through Options::volumeKey, the
// audio router's volume steps and mute; the brightness keys on the display)
// and hands the level to the HUD slot. The desktop, which never
// sees those presses, shows no display of its own.
//
// GUARANTEES
// - start() asks the agent for wantedKeys() of the present preferences and
//   follows both preferences from then on, whichever process changes them:
//   an empty set ends the agent, a non-empty one starts it.
// - A press the agent reports is applied on the main queue; showHUD then
//   runs there with the event and the level the press left (0 to 1; 0 while
//   muted), the router's for the volume keys. Nothing runs when the press
//   could not be applied.
// - An agent without access to the input devices reports it: one status
//   line says why and that the keys pass through; one more only after the
//   agent had access again. A failed agent is said once the same way.
// - standDown() (and the destructor) stops following, empties the set and
//   ends the agent for good, within the host's bound (about two seconds).
//
//   HelperMediaKeys keys({.host = host, .hideNativeHUD = ..., .disabledEvents = ...,
//                         .volumeKey = [audio](MediaKeyType key) { return audio->applyVolumeKey(key); },
//                         .displays = displays, .showHUD = [](auto event, double level) { ... }, .say = say});
//   keys.start();
//   ...
//   keys.standDown();   // at quit

#include "WexCore/Preferences/ActionHUDTriggerEvent.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "media-key-tap/MediaKeyType.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace KeyInterceptor {
class KeyInterceptorHost;
class DefaultMediaKeyActions;
} // namespace KeyInterceptor
namespace platform::display {
class DisplayServices;
}

namespace WexloHelper {

class HelperMediaKeys {
public:
    using ShowHUD = std::function<void(WexCore::ActionHUDTriggerEvent event, double value)>;

    struct Options {
        std::shared_ptr<KeyInterceptor::KeyInterceptorHost> host{};
        std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> hideNativeHUD{};
        std::shared_ptr<WexFoundation::SettingsKeyBacked<std::vector<WexCore::ActionHUDTriggerEvent>>> disabledEvents{};
        // Applies a volume-up, volume-down or mute key: the level for the
        // HUD, none when nothing was applied. Empty: those keys change nothing.
        std::function<std::optional<float>(KeyInterceptor::MediaKeyType)> volumeKey{};
        // Null: the brightness keys change nothing.
        std::shared_ptr<platform::display::DisplayServices> displays{};
        // The action HUD; main queue. Default: nothing.
        ShowHUD showHUD{};
        // Status lines; any thread.
        std::function<void(std::string_view)> say = [](std::string_view) {};
    };

    // The keys to take for these preferences.
    static std::set<KeyInterceptor::MediaKeyType> wantedKeys(bool hideNativeHUD,
                                                             const std::vector<WexCore::ActionHUDTriggerEvent>& disabled);

    explicit HelperMediaKeys(Options options);
    ~HelperMediaKeys();
    HelperMediaKeys(const HelperMediaKeys&) = delete;
    HelperMediaKeys& operator=(const HelperMediaKeys&) = delete;

    void start();
    // Replaces the HUD slot (main queue).
    void setShowHUD(ShowHUD showHUD);
    void standDown();

    // The set last asked of the agent.
    std::set<KeyInterceptor::MediaKeyType> interceptedKeyTypes() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace WexloHelper
