#pragma once

// What the now-playing center can start in the music player: anything that
// makes a playback request of itself (none: it cannot be played).

#include "now-playing/model/NowPlayingSystemPlaybackQueueRequest.hpp"

#include <concepts>
#include <optional>

namespace WexNowPlaying {

template <class T>
concept PlayableContent = requires(const T& content) {
    { content.systemPlaybackQueueRequest() } -> std::same_as<std::optional<NowPlayingSystemPlaybackQueueRequest>>;
};

} // namespace WexNowPlaying
