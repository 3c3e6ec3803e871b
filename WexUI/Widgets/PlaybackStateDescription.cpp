/*
 * Turns a playback state's number into text; numbers outside 0 to 3 stay readable, so 7 gives
 * "unknown (7)".
 */
#include "WexUI/Widgets/PlaybackStateDescription.hpp"

namespace WexUI {

std::string playbackStateDescription(WexNowPlaying::MRPlaybackState state) {
    switch (state) {
    case 0: return "none";
    case 1: return "playing";
    case 2: return "paused";
    case 3: return "stopped";
    default: return "unknown (" + std::to_string(state) + ")";
    }
}

} // namespace WexUI
