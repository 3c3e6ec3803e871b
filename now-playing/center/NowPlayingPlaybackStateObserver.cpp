#include "now-playing/center/NowPlayingPlaybackStateObserver.hpp"

#include "now-playing/center/NowPlayingCenter.hpp"

#include "WexFoundation/Concurrency/PublisherOperators.hpp"

namespace WexNowPlaying {

NowPlayingPlaybackStateObserver::NowPlayingPlaybackStateObserver(const NowPlayingCenter& center) {
    // The receiver holds the published value's storage, not the observer: a
    // delivery already running when the observer goes writes into storage
    // that is still alive.
    subscription_ = WexFoundation::receiveOn(center.localContainerPublisher(), center.mainQueue())
                        .sink([state = currentState_](const std::optional<NowPlayingContainer>& container) mutable {
                            state.set(container && container->nowPlayingInfo ? State(container->nowPlayingInfo->playback)
                                                                             : State());
                        });
}

} // namespace WexNowPlaying
