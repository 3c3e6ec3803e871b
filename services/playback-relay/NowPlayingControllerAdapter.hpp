#pragma once

// The process's now-playing controller behind the service's controller seam.

#include "services/playback-relay/PlaybackRelayController.hpp"

#include <memory>

namespace WexNowPlaying {

class NowPlayingController;

// Calls on the adapter go to controller unchanged, which must outlive it.
std::shared_ptr<PlaybackRelayController> makeNowPlayingControllerAdapter(NowPlayingController& controller);
// The adapter of NowPlayingController::shared().
std::shared_ptr<PlaybackRelayController> sharedNowPlayingControllerAdapter();

} // namespace WexNowPlaying
