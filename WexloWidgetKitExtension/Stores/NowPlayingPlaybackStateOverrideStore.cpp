/*
 * Holds at most one expectation, which setOverride() replaces or clears and overrideState()
 * judges, first against the clock and then against the reported playback. Either check can erase
 * it, so asking for the state may change the store, while currentOverride() only copies what is
 * held, even past its expiry.
 */
#include "WexloWidgetKitExtension/Stores/NowPlayingPlaybackStateOverrideStore.hpp"

namespace WexloWidgetKitExtension {

NowPlayingPlaybackStateOverrideStore::NowPlayingPlaybackStateOverrideStore(const platform::dispatch::Clock& clock)
    : clock_(clock) {}

WexBase::SharedInstance<NowPlayingPlaybackStateOverrideStore>& NowPlayingPlaybackStateOverrideStore::sharedInstance() {
    static WexBase::SharedInstance<NowPlayingPlaybackStateOverrideStore> instance;
    return instance;
}

void NowPlayingPlaybackStateOverrideStore::setOverride(std::optional<WexNowPlaying::MRPlaybackState> state,
                                                       std::optional<WexNowPlaying::PlaybackSnapshot> sourceSnapshot) {
    WexBase::UnfairLockGuard guard(lock_);
    if (!state) {
        current_.reset();
        return;
    }
    // The expiry is fixed here and no query extends it: set at 10.0 s, the override still answers
    // at 11.9 s and is dropped at 12.0 s.
    current_ = Override{*state, std::move(sourceSnapshot), clock_.now() + kValidity};
}

std::optional<WexNowPlaying::MRPlaybackState> NowPlayingPlaybackStateOverrideStore::overrideState(
    const WexNowPlaying::NowPlayingInfo& info) {
    WexBase::UnfairLockGuard guard(lock_);
    if (!current_) return std::nullopt;
    // Valid only while its expiry lies in the future.
    if (current_->expirationDate <= clock_.now()) {
        current_.reset();
        return std::nullopt;
    }
    // Without a snapshot there is nothing to compare, so the override applies to whatever plays
    // until it expires.
    if (!current_->sourceSnapshot || current_->sourceSnapshot->matches(info)) return current_->state;
    // The playback moved on: the expectation is spent for good.
    current_.reset();
    return std::nullopt;
}

std::optional<NowPlayingPlaybackStateOverrideStore::Override> NowPlayingPlaybackStateOverrideStore::currentOverride() const {
    WexBase::UnfairLockGuard guard(lock_);
    return current_;
}

} // namespace WexloWidgetKitExtension
