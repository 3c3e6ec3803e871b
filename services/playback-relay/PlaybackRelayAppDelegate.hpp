#pragma once

// The service process's start and end: settings scopes first, then the relay
// with its info coalescing, then serving.
//
//   PlaybackRelayAppDelegate delegate({.relay = {.controller = controller, .authenticator = authenticator}});
//   delegate.applicationDidFinishLaunching();   // serves from now on
//   ...
//   delegate.applicationWillTerminate();

#include "services/playback-relay/PlaybackRelay.hpp"

#include <memory>

namespace WexNowPlaying {

class PlaybackRelayAppDelegate {
public:
    struct Options {
        PlaybackRelay::Options relay;
    };

    explicit PlaybackRelayAppDelegate(Options options) : options_(std::move(options)) {}

    // The relay, made on first use.
    PlaybackRelay& service();

    // Logs "Finished launching.", leaves the iCloud scope of the settings
    // store out of this process, makes the relay, logs "Bootstrap", starts the
    // info coalescing and serves. Throws XPCError when it cannot serve.
    void applicationDidFinishLaunching();
    // Logs "Will terminate." and nothing else.
    void applicationWillTerminate();

    // The process's logger: the framework's, prefixed "ServiceApp".
    static const NowPlayingDiskLog& appLogger();

private:
    Options options_;
    std::shared_ptr<PlaybackRelay> service_;
};

} // namespace WexNowPlaying
