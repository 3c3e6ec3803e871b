/*
 * Takes the relay service through launch and exit around one relay, which is built on first
 * request and shared from then on. The cloud scope is disabled before launch asks for the relay,
 * and serving is the last step, so clients find settings and coalescing already in place.
 */
#include "services/playback-relay/PlaybackRelayAppDelegate.hpp"

#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

namespace WexNowPlaying {

const NowPlayingDiskLog& PlaybackRelayAppDelegate::appLogger() {
    static const NowPlayingDiskLog logger("ServiceApp");
    return logger;
}

PlaybackRelay& PlaybackRelayAppDelegate::service() {
    // The null check takes no lock, so calls must not overlap across threads.
    if (!service_) service_ = PlaybackRelay::make(options_.relay);
    return *service_;
}

void PlaybackRelayAppDelegate::applicationDidFinishLaunching() {
    appLogger().log("Finished launching.");
    // Only the helper and the settings application follow the iCloud stand-in.
    WexFoundation::CompositeKeyValueStore::setDisabledScopes({WexFoundation::SettingsScope::cloud()});
    auto& relay = service();
    relay.logger().log("Bootstrap");
    relay.startInfoCoalescing();
    relay.resume();
}

void PlaybackRelayAppDelegate::applicationWillTerminate() { appLogger().log("Will terminate."); }

} // namespace WexNowPlaying
