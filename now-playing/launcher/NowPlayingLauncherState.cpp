/*
 * Codes and hashes the launcher state from a single table of its fields, and reduces the library's
 * four permission statuses to the three that the launcher shows.
 */
#include "now-playing/launcher/NowPlayingLauncherState.hpp"

#include "now-playing/launcher/MusicLibrary.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

// This specialization has to stand before encode, decode and the hash, which use it.
template <>
struct WexFoundation::Coding::RecordFields<WexNowPlaying::NowPlayingLauncherState> {
    using R = WexNowPlaying::NowPlayingLauncherState;
    // A field missing here would still count in the defaulted equality but would be neither stored
    // nor hashed. Renaming a key makes states stored under the old one unreadable, as every key is
    // required.
    static constexpr auto table =
        fields(field("knownApps", &R::knownApps), field("suggestedApps", &R::suggestedApps),
               field("recentlyPlayedContent", &R::recentlyPlayedContent),
               field("musicAuthorization", &R::musicAuthorization), field("isLoadingApps", &R::isLoadingApps));
};

namespace WexNowPlaying {

NowPlayingLauncherState::DovezMusicAuthorization NowPlayingLauncherState::authorization(MusicAuthorizationStatus status) {
    switch (status) {
    case MusicAuthorizationStatus::denied:
    case MusicAuthorizationStatus::restricted:
        return DovezMusicAuthorization::denied;
    case MusicAuthorizationStatus::authorized:
        return DovezMusicAuthorization::authorized;
    case MusicAuthorizationStatus::notDetermined:
        break;
    }
    // Reached for notDetermined and for a status value outside the named cases.
    return DovezMusicAuthorization::notDetermined;
}

void NowPlayingLauncherState::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

NowPlayingLauncherState NowPlayingLauncherState::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<NowPlayingLauncherState>(decoder);
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingLauncherState>::operator()(
    const WexNowPlaying::NowPlayingLauncherState& state) const noexcept {
    return WexFoundation::Coding::hashFields(state);
}
