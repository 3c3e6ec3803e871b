#pragma once

// Republishes the playback data (position, rate, state, supported commands)
// of the center's local container, for users that need nothing else of the
// center.
//
// GUARANTEES
// - currentState is absent without a local container or without its info,
//   else that info's playback data.
// - Every value of the center's local container gives one assignment, on the
//   center's main queue and always after the center's change; equal values
//   are announced too. The first (the center's current local container) also
//   arrives asynchronously: right after construction currentState is absent.
// - The observer keeps no reference to the center; its subscription ends
//   with it, and nothing is assigned after it is destroyed.
//
//   NowPlayingPlaybackStateObserver observer(center);
//   auto token = observer.currentStatePublisher().sink(showPosition);

#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexFoundation/Concurrency/Published.hpp"

#include <optional>

namespace WexNowPlaying {

class NowPlayingCenter;

class NowPlayingPlaybackStateObserver {
public:
    using State = std::optional<NowPlayingInfo::PlaybackData>;

    // Subscribes to the center's local container at once.
    explicit NowPlayingPlaybackStateObserver(const NowPlayingCenter& center);
    NowPlayingPlaybackStateObserver(const NowPlayingPlaybackStateObserver&) = delete;
    NowPlayingPlaybackStateObserver& operator=(const NowPlayingPlaybackStateObserver&) = delete;

    // The latest value delivered.
    State currentState() const { return currentState_.value(); }
    // The current value, then every assignment, each announced before it is stored.
    WexFoundation::Publisher<State> currentStatePublisher() const { return currentState_.publisher(); }

private:
    WexFoundation::Published<State> currentState_{std::nullopt};
    WexBase::Cancellable subscription_;
};

} // namespace WexNowPlaying
