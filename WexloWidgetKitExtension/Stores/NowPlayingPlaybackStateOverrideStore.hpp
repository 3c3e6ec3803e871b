#pragma once

// The playback state a command button expects, shown by the Now Playing
// widget in place of the reported one while the reported playback is still
// exactly what the button saw, for at most 2.0 s.
//
// GUARANTEES
// - Operations run one at a time (one lock): a query and a setOverride never
//   interleave.
// - An override expires when the injected clock reaches its expiry (a query
//   at exactly 2.0 s drops it); a query that sees the playback differ drops
//   it too. Once dropped it never comes back, even if the playback returns
//   to the snapshot's values.
// - Nothing runs on a timer: expiry is noticed by the next query.
//
//   store.setOverride(2, snapshot);                 // paused expected
//   if (auto state = store.overrideState(info)) info.playback.state = *state;

#include "now-playing/model/MediaRemoteTypes.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"
#include "now-playing/model/PlaybackSnapshot.hpp"
#include "platform/dispatch/Clock.hpp"

#include "WexBase/SharedInstance.hpp"
#include "WexBase/UnfairLock.hpp"

#include <chrono>
#include <memory>
#include <optional>

namespace WexloWidgetKitExtension {

class NowPlayingPlaybackStateOverrideStore {
public:
    static constexpr std::chrono::milliseconds kValidity{2000};

    struct Override {
        WexNowPlaying::MRPlaybackState state = 0;
        std::optional<WexNowPlaying::PlaybackSnapshot> sourceSnapshot;
        platform::dispatch::Clock::TimePoint expirationDate;
        friend bool operator==(const Override&, const Override&) = default;
    };

    explicit NowPlayingPlaybackStateOverrideStore(const platform::dispatch::Clock& clock = platform::dispatch::Clock::steady());

    // What the extension's runtime installed; fails loudly when nothing is.
    static std::shared_ptr<NowPlayingPlaybackStateOverrideStore> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<NowPlayingPlaybackStateOverrideStore>& sharedInstance();

    // No state drops any override; a state replaces it, expiring kValidity from now.
    void setOverride(std::optional<WexNowPlaying::MRPlaybackState> state,
                     std::optional<WexNowPlaying::PlaybackSnapshot> sourceSnapshot);
    // The state to show for freshly reported playback, or none.
    std::optional<WexNowPlaying::MRPlaybackState> overrideState(const WexNowPlaying::NowPlayingInfo& info);
    std::optional<Override> currentOverride() const;

private:
    const platform::dispatch::Clock clock_;
    mutable WexBase::UnfairLock lock_;
    std::optional<Override> current_ WEX_GUARDED_BY(lock_);
};

} // namespace WexloWidgetKitExtension
