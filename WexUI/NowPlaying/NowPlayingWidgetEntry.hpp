#pragma once

// One entry of the Now Playing widget's timeline as the helper makes it: the
// playing item's information (none when nothing plays) and the theme the
// widget draws it in.
//
// Keyed form: "date" (date), "info" (NowPlayingInfo, optional), "theme"
// (integer: 0 system, 1 artwork).

#include "now-playing/model/NowPlayingInfo.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include "WexBase/Date.hpp"

#include <optional>

namespace WexUI {

enum class NowPlayingWidgetTheme { system, artwork };

struct NowPlayingWidgetEntry {
    WexBase::Date date{};
    std::optional<WexNowPlaying::NowPlayingInfo> info{};
    NowPlayingWidgetTheme theme = NowPlayingWidgetTheme::system;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static NowPlayingWidgetEntry decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingWidgetEntry&, const NowPlayingWidgetEntry&) = default;
};

} // namespace WexUI
