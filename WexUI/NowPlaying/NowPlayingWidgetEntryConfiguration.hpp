#pragma once

// What the Now Playing widget asks the helper for: the widget's size (the
// raw value of WidgetFamilySurrogate, 0 small) and whether the entry may
// carry artwork. The widgets pass {0, true}.
//
// Keyed form: "family" (integer 0 ... 255), "includesArtwork" (Boolean).

#include "WexFoundation/Coding/Forward.hpp"

#include <cstdint>

namespace WexUI {

struct NowPlayingWidgetEntryConfiguration {
    std::uint8_t family = 0;
    bool includesArtwork = true;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    // Throws a decoding error for a family outside one byte.
    static NowPlayingWidgetEntryConfiguration decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const NowPlayingWidgetEntryConfiguration&, const NowPlayingWidgetEntryConfiguration&) = default;
};

} // namespace WexUI
