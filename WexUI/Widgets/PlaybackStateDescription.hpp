#pragma once

// A playback state's name for log lines: "none", "playing", "paused",
// "stopped", else "unknown (<number>)".

#include "now-playing/model/MediaRemoteTypes.hpp"

#include <string>

namespace WexUI {

std::string playbackStateDescription(WexNowPlaying::MRPlaybackState state);

} // namespace WexUI
