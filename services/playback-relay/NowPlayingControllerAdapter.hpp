#pragma once

// A now-playing controller behind the service's controller seam.

#include "services/playback-relay/PlaybackRelayController.hpp"

#include <memory>

namespace WexNowPlaying {

class NowPlayingController;

// Calls on the adapter go to controller unchanged, which must outlive it.
std::shared_ptr<PlaybackRelayController> makeNowPlayingControllerAdapter(NowPlayingController& controller);

} // namespace WexNowPlaying
