/*
 * Turns two preferences into the set of media keys asked of the interceptor host, and each press
 * the host reports into a volume or brightness change and a HUD call. State does the work:
 * follow() runs at start and after each preference change, while pressed() and statusChanged() run
 * from handlers on the main queue. The lock covers the asked set, the stand-down flag and the
 * observations; showHUD and saidStatus rely on the main queue instead. Standing down is final, so
 * a later start() follows nothing.
 */
#include "helper/Keys/HelperMediaKeys.hpp"

#include "media-key-tap/host/DefaultMediaKeyActions.hpp"
#include "media-key-tap/host/KeyInterceptorHost.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>

namespace WexloHelper {

using KeyInterceptor::KeyInterceptorStatus;
using KeyInterceptor::MediaKeyType;
using WexCore::ActionHUDTriggerEvent;

struct HelperMediaKeys::State {
    explicit State(Options& options)
        : host(std::move(options.host)), hideNativeHUD(std::move(options.hideNativeHUD)),
          disabledEvents(std::move(options.disabledEvents)), volumeKey(std::move(options.volumeKey)),
          brightness(nullptr, options.displays),
          showHUD(std::move(options.showHUD)), say(std::move(options.say)) {}

    const std::shared_ptr<KeyInterceptor::KeyInterceptorHost> host;
    const std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>> hideNativeHUD;
    const std::shared_ptr<WexFoundation::SettingsKeyBacked<std::vector<ActionHUDTriggerEvent>>> disabledEvents;
    const std::function<std::optional<float>(MediaKeyType)> volumeKey;
    // The brightness keys' steps; the volume keys go to volumeKey.
    const KeyInterceptor::DefaultMediaKeyActions brightness;
    // Main queue.
    ShowHUD showHUD;
    // The trouble last put into a status line; empty at first and again once the agent is active.
    std::optional<KeyInterceptorStatus> saidStatus;
    const std::function<void(std::string_view)> say;

    mutable WexBase::UnfairLock lock;
    std::set<MediaKeyType> asked WEX_GUARDED_BY(lock);
    bool stoodDown WEX_GUARDED_BY(lock) = false;
    WexBase::Cancellable hideObservation WEX_GUARDED_BY(lock);
    WexBase::Cancellable eventsObservation WEX_GUARDED_BY(lock);

    // Asks the agent for what the preferences want now; any thread.
    void follow() {
        // A missing hide preference counts as false, so no key is taken; a missing list disables
        // nothing.
        const bool hide = hideNativeHUD && hideNativeHUD->wrappedValue();
        const auto disabled = disabledEvents ? disabledEvents->wrappedValue() : std::vector<ActionHUDTriggerEvent>{};
        const auto wanted = wantedKeys(hide, disabled);
        const WexBase::UnfairLockGuard guard(lock);
        // The host is called with the lock still held: standDown() sets stoodDown under the same
        // lock, so no set from here can come after its final empty one. An empty set at the first
        // call equals the initial value and does not reach the host.
        if (stoodDown || wanted == asked) return;
        asked = wanted;
        host->setInterceptedKeyTypes(wanted);
    }

    // Main queue.
    void pressed(const KeyInterceptor::Press& press) {
        const bool volume = KeyInterceptor::volumeKeys().contains(press.keyType);
        // The volume slot gets only the key type, the brightness steps the whole press. The change
        // is made even when no HUD slot is set.
        const auto level = volume ? (volumeKey ? volumeKey(press.keyType) : std::nullopt) : brightness.perform(press);
        if (!level || !showHUD) return;
        showHUD(volume ? ActionHUDTriggerEvent::volume : ActionHUDTriggerEvent::brightness, *level);
    }

    // Main queue.
    void statusChanged(KeyInterceptorStatus status) {
        if (status == KeyInterceptorStatus::active) saidStatus.reset();
        if (status != KeyInterceptorStatus::waitingForAccessibilityPermission && status != KeyInterceptorStatus::failed) return;
        // Waiting, waiting, active, waiting gives two lines: the repeat is dropped, and active
        // clears the memory before the second loss.
        if (saidStatus == status) return;
        saidStatus = status;
        if (status == KeyInterceptorStatus::waitingForAccessibilityPermission) {
            say("media keys pass through to the desktop: the media-key agent cannot open the input devices and "
                "/dev/uinput (see \"Media keys without root\" in the README)");
        } else {
            say("media keys pass through to the desktop: the media-key agent could not start or take the keys");
        }
    }
};

std::set<MediaKeyType> HelperMediaKeys::wantedKeys(bool hideNativeHUD, const std::vector<ActionHUDTriggerEvent>& disabled) {
    std::set<MediaKeyType> keys;
    if (!hideNativeHUD) return keys;
    const auto enabled = [&](ActionHUDTriggerEvent event) {
        return std::find(disabled.begin(), disabled.end(), event) == disabled.end();
    };
    if (enabled(ActionHUDTriggerEvent::volume)) keys.insert(KeyInterceptor::volumeKeys().begin(), KeyInterceptor::volumeKeys().end());
    if (enabled(ActionHUDTriggerEvent::brightness)) {
        keys.insert(KeyInterceptor::brightnessKeys().begin(), KeyInterceptor::brightnessKeys().end());
    }
    return keys;
}

HelperMediaKeys::HelperMediaKeys(Options options) : state_(std::make_shared<State>(options)) {}

HelperMediaKeys::~HelperMediaKeys() { standDown(); }

void HelperMediaKeys::start() {
    const std::weak_ptr<State> weak = state_;
    // State owns the host, so a strong capture in a handler the host keeps would hold both alive
    // for good.
    state_->host->setPressHandler([weak](const KeyInterceptor::Press& press) {
        if (const auto state = weak.lock()) state->pressed(press);
    });
    state_->host->setStatusHandler([weak](KeyInterceptorStatus status) {
        if (const auto state = weak.lock()) state->statusChanged(status);
    });
    // After the change, outside the preference's lock: the host takes its own.
    const auto follow = [weak] {
        if (const auto state = weak.lock()) state->follow();
    };
    {
        const WexBase::UnfairLockGuard guard(state_->lock);
        if (state_->stoodDown) return;
        if (state_->hideNativeHUD) state_->hideObservation = state_->hideNativeHUD->observeAfterChange(follow);
        if (state_->disabledEvents) state_->eventsObservation = state_->disabledEvents->observeAfterChange(follow);
    }
    // Called after the block because follow() takes the same lock. The observers are already in
    // place, so a change made while it reads the preferences runs it again.
    state_->follow();
}

void HelperMediaKeys::setShowHUD(ShowHUD showHUD) { state_->showHUD = std::move(showHUD); }

void HelperMediaKeys::standDown() {
    WexBase::Cancellable hide;
    WexBase::Cancellable events;
    {
        const WexBase::UnfairLockGuard guard(state_->lock);
        if (state_->stoodDown) return;
        state_->stoodDown = true;
        // Moved out here and cancelled once the lock is released, since an observer running at
        // this moment may be waiting for it in follow().
        hide = std::move(state_->hideObservation);
        events = std::move(state_->eventsObservation);
        state_->asked.clear();
    }
    hide.cancel();
    events.cancel();
    // Goes to the host directly because follow() returns early from here on.
    state_->host->setInterceptedKeyTypes({});
    state_->host->invalidate();
}

std::set<MediaKeyType> HelperMediaKeys::interceptedKeyTypes() const {
    const WexBase::UnfairLockGuard guard(state_->lock);
    return state_->asked;
}

} // namespace WexloHelper
