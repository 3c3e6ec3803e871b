#pragma once

// The whole state of the media launcher: the media applications, the
// recently played content, the music-library permission and whether the
// applications are still being looked for.
//
// Equality and hashing take all five fields in order. Keyed form: all five
// keys, all required; a permission number naming no case fails, as does any
// element that fails.

#include "now-playing/launcher/NowPlayingAppRecord.hpp"
#include "now-playing/launcher/NowPlayingContentItem.hpp"

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace WexNowPlaying {

enum class MusicAuthorizationStatus;

struct NowPlayingLauncherState {
    // Text forms: "notDetermined", "denied", "authorized".
    enum class DovezMusicAuthorization { notDetermined, denied, authorized };

    std::vector<NowPlayingAppRecord> knownApps;
    std::vector<NowPlayingAppRecord> suggestedApps;
    std::vector<NowPlayingContentItem> recentlyPlayedContent;
    DovezMusicAuthorization musicAuthorization = DovezMusicAuthorization::notDetermined;
    bool isLoadingApps = false;

    // denied and restricted: denied; authorized: authorized; else notDetermined.
    static DovezMusicAuthorization authorization(MusicAuthorizationStatus status);

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingLauncherState decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingLauncherState&, const NowPlayingLauncherState&) = default;
};

} // namespace WexNowPlaying

template <>
struct WexFoundation::EnumTraits<WexNowPlaying::NowPlayingLauncherState::DovezMusicAuthorization> {
    using E = WexNowPlaying::NowPlayingLauncherState::DovezMusicAuthorization;
    static constexpr std::string_view typeName = "DovezMusicAuthorization";
    static constexpr EnumCase<E> cases[] = {
        {E::notDetermined, 0, "notDetermined"}, {E::denied, 1, "denied"}, {E::authorized, 2, "authorized"}};
};

template <>
struct std::hash<WexNowPlaying::NowPlayingLauncherState> {
    std::size_t operator()(const WexNowPlaying::NowPlayingLauncherState& state) const noexcept;
};
