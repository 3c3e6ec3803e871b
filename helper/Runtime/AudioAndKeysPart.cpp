/*
 * Connects audio, display and key handling to the preferences and feeds of another part.
 * Construction makes the audio side, the display services and the key host, while the media keys
 * and global shortcuts are made only when started. For those two, start and stop take the same
 * lock and the stop leaves a flag, so they may arrive in either order: a late start makes nothing,
 * and a late stop finds the object to end. Volume keys and input-lock changes both go to the one
 * shared audio object.
 */
#include "helper/Runtime/AudioAndKeysPart.hpp"

#include "WexBase/Error.hpp"
#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/Display/DisplayFeaturesController.hpp"
#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "media-key-tap/host/KeyInterceptorHost.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/display/LinuxDisplayServices.hpp"

namespace WexloHelper {

namespace {

// Prefers the description a WexBase::Error carries; other exceptions fall back to what().
std::string audioStartFailureText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const WexBase::Error*>(&error)) return described->errorDescription();
    return error.what();
}

} // namespace

// Callbacks kept by audio_ and keyInterceptor_ capture feedsAndStore by reference, so that part
// must outlive them. The initialisers read options_, not the options parameter, which has already
// been moved from by then.
AudioAndKeysPart::AudioAndKeysPart(FeedsAndStorePart& feedsAndStore, Options options)
    : feedsAndStore_(feedsAndStore), options_(std::move(options)),
      audio_(std::make_shared<HelperAudio>(HelperAudio::Options{
          .say = options_.say,
          .listeningModes = [&feedsAndStore]() -> std::shared_ptr<WexFoundation::DeviceListeningModeController> {
              return feedsAndStore.feeds().classicClient();
          },
          // Read at each call.
          .inputLockSettings = [&feedsAndStore]() -> HelperInputLock::Settings {
              const auto& preferences = feedsAndStore.stores().preferences;
              return {.enabled = preferences->audioDeviceInputLockEnabled().wrappedValue(),
                      .primary = preferences->inputLockedAudioDeviceUID().wrappedValue(),
                      .secondary = preferences->secondaryInputLockedAudioDeviceUID().wrappedValue()};
          },
          .inputLockRestored = options_.inputLockRestored,
      })),
      display_(std::make_shared<platform::display::LinuxDisplayServices>(platform::display::LinuxDisplayOptions{})),
      displayFeatures_(WexCore::DisplayFeaturesController::make(WexCore::WCCoreBrightnessClient::make({.services = display_}))),
      keyInterceptor_(KeyInterceptor::KeyInterceptorHost::make({
          .exportObject = [&feedsAndStore](auto object) { return feedsAndStore.feeds().exportObject(std::move(object)); },
          .clients = [&feedsAndStore] { return feedsAndStore.feeds().clients(); },
      })) {}

AudioAndKeysPart::~AudioAndKeysPart() = default;

void AudioAndKeysPart::startMediaKeys() {
    const auto preferences = feedsAndStore_.stores().preferences;
    const WexBase::UnfairLockGuard guard(mediaKeysLock_);
    // Missing preferences, an earlier stand-down or an earlier start each end the call here, so
    // the keys are made at most once.
    if (!preferences || mediaKeysStoodDown_ || mediaKeys_) return;
    // The two setting pointers each address one setting but share ownership of the whole
    // preferences object, so a setting cannot dangle while the media keys hold it.
    mediaKeys_.emplace(HelperMediaKeys::Options{
        .host = keyInterceptor_,
        .hideNativeHUD = std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>>(
            preferences, &preferences->isHideNativeVolumeHUDEnabled()),
        .disabledEvents = std::shared_ptr<WexFoundation::SettingsKeyBacked<std::vector<WexCore::ActionHUDTriggerEvent>>>(
            preferences, &preferences->disabledActionHUDTriggerEvents()),
        // Through the audio router, whose steps and mute the HUD then shows.
        .volumeKey = [audio = audio_](KeyInterceptor::MediaKeyType key) { return audio->applyVolumeKey(key); },
        .displays = display_,
        .showHUD = options_.showActionHUD,
        .say = options_.say,
    });
    // Started while the lock is still held, so a concurrent stand-down cannot pick up keys that
    // are made but not yet started.
    mediaKeys_->start();
}

void AudioAndKeysPart::startGlobalShortcuts() {
    const auto preferences = feedsAndStore_.stores().preferences;
    const WexBase::UnfairLockGuard guard(globalShortcutsLock_);
    if (!preferences || globalShortcutsStopped_ || globalShortcuts_) return;
    globalShortcuts_.emplace(HelperGlobalShortcuts::Options{
        .shortcuts = std::shared_ptr<WexFoundation::SettingsKeyBacked<HelperGlobalShortcuts::ShortcutList>>(
            preferences, &preferences->keyboardShortcuts()),
        .runAction = options_.runAction,
        .say = options_.say,
    });
    // Still under the lock: stopGlobalShortcuts() either comes first and prevents the start, or
    // waits and then finds shortcuts that have started.
    globalShortcuts_->start();
}

void AudioAndKeysPart::startAudio() {
    try {
        audio_->activate();
    } catch (const std::exception& error) {
        // A failed activation is reported and ends the function, so the input-lock preferences are
        // not observed and the caller sees no exception.
        return options_.say("audio routing is off: " + audioStartFailureText(error));
    }
    const auto& preferences = feedsAndStore_.stores().preferences;
    // One handler serves all three settings, because inputLockSettings reads them together afresh.
    // It shares ownership of the audio object, which therefore outlives the observers.
    const auto changed = [audio = audio_] { audio->inputLockSettingsChanged(); };
    const WexBase::UnfairLockGuard guard(inputLockLock_);
    // A stop that came first has already emptied the list, and observations added now would have
    // nobody to end them before destruction.
    if (inputLockStopped_) return;
    inputLockObservations_.push_back(preferences->audioDeviceInputLockEnabled().observeAfterChange(changed));
    inputLockObservations_.push_back(preferences->inputLockedAudioDeviceUID().observeAfterChange(changed));
    inputLockObservations_.push_back(preferences->secondaryInputLockedAudioDeviceUID().observeAfterChange(changed));
}

// Nothing is held while it waits: the host's end may wait for the main queue.
void AudioAndKeysPart::standDownMediaKeys() {
    HelperMediaKeys* keys = nullptr;
    {
        const WexBase::UnfairLockGuard guard(mediaKeysLock_);
        // Set even when no keys exist yet, so a start that arrives afterwards makes none.
        mediaKeysStoodDown_ = true;
        if (mediaKeys_) keys = &*mediaKeys_;
    }
    if (keys) keys->standDown();
    // Runs even if the media keys were never made, since the host exists from construction. The
    // keys stand down first, while their host is still valid.
    keyInterceptor_->invalidate();
}

void AudioAndKeysPart::stopGlobalShortcuts() {
    HelperGlobalShortcuts* shortcuts = nullptr;
    {
        const WexBase::UnfairLockGuard guard(globalShortcutsLock_);
        globalShortcutsStopped_ = true;
        if (globalShortcuts_) shortcuts = &*globalShortcuts_;
    }
    // Called outside the lock, so a start that arrives meanwhile is not blocked: it sees the flag
    // and returns.
    if (shortcuts) shortcuts->stop();
}

void AudioAndKeysPart::activateDisplayFeatures() { displayFeatures_->activate(); }

// The display features are passed weakly, so the posted step does not prolong the controller's
// life.
void AudioAndKeysPart::stop() {
    // Main-queue state: invalidated there, when the queue still runs.
    platform::dispatch::postToMain(std::weak_ptr(displayFeatures_),
                                   [](WexCore::DisplayFeaturesController& features) { features.invalidate(); });
    std::vector<WexBase::Cancellable> observations;
    {
        const WexBase::UnfairLockGuard guard(inputLockLock_);
        inputLockStopped_ = true;
        // Moved out so that the observations are torn down without the lock held, and cleared
        // below before the audio side that their handlers call is stopped.
        observations = std::move(inputLockObservations_);
    }
    observations.clear();
    audio_->stop();
}

} // namespace WexloHelper
