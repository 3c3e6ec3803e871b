#include "now-playing/bridge/NowPlayingController.hpp"

#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/MprisMediaRemote.hpp"

#include <algorithm>

namespace WexNowPlaying {

namespace mr = platform::mediaremote;

namespace {

template <class Names>
bool contains(const Names& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every known function, except those tested before each use and the system
// playback-queue set, which has its own check.
bool checkMediaRemoteWeakLink(const mr::MediaRemote& remote) {
    return std::all_of(mr::kMediaRemoteFunctions.begin(), mr::kMediaRemoteFunctions.end(), [&](std::string_view name) {
        return contains(mr::kMediaRemoteOptionalFunctions, name) ||
               contains(mr::kMediaRemoteSystemPlaybackQueueFunctions, name) || remote.hasFunction(name);
    });
}

bool checkMediaRemoteSystemPlaybackQueueWeakLink(const mr::MediaRemote& remote) {
    return std::all_of(mr::kMediaRemoteSystemPlaybackQueueFunctions.begin(),
                       mr::kMediaRemoteSystemPlaybackQueueFunctions.end(),
                       [&](std::string_view name) { return remote.hasFunction(name); });
}

} // namespace

std::shared_ptr<mr::MediaRemote> defaultMediaRemote() {
    static const std::shared_ptr<mr::MediaRemote> remote = []() -> std::shared_ptr<mr::MediaRemote> {
        try {
            return std::make_shared<mr::MprisMediaRemote>();
        } catch (const mr::MediaRemoteUnavailable&) {
            return nullptr;
        }
    }();
    return remote;
}

NowPlayingController::NowPlayingController(Options options)
    : mediaRemote_(options.mediaRemote ? std::move(options.mediaRemote) : defaultMediaRemote()) {
    if (mediaRemote_) {
        supported_ = checkMediaRemoteWeakLink(*mediaRemote_);
        dovezMusicSupported_ = checkMediaRemoteSystemPlaybackQueueWeakLink(*mediaRemote_);
    }
}

NowPlayingController::NowPlayingController() : NowPlayingController(Options{}) {}

NowPlayingController& NowPlayingController::shared() {
    // Never destroyed: callers may reach it while the process exits.
    static auto* const controller = new NowPlayingController();
    return *controller;
}

} // namespace WexNowPlaying
