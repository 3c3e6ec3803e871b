/*
 * Writes and reads the keyed form of a now-playing widget entry and of its configuration. Small
 * numeric fields travel as 64-bit integers, and decoding checks their range before narrowing them,
 * so a bad value throws instead of turning into another valid one.
 */
#include "WexUI/NowPlaying/NowPlayingWidgetEntry.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntryConfiguration.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexUI {

using Corrupted = WexFoundation::Coding::DecodingError;

void NowPlayingWidgetEntryConfiguration::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("family", static_cast<std::int64_t>(family));
    encoder.encode("includesArtwork", includesArtwork);
}

NowPlayingWidgetEntryConfiguration NowPlayingWidgetEntryConfiguration::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    const auto family = decoder.decode<std::int64_t>("family");
    // Must come before the cast to one byte below, where 256 would wrap to 0 and pass as a
    // different family.
    if (family < 0 || family > 255) throw Corrupted(Corrupted::Kind::dataCorrupted, {"family"}, "The family is not one byte");
    return {static_cast<std::uint8_t>(family), decoder.decode<bool>("includesArtwork")};
}

void NowPlayingWidgetEntry::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("date", date);
    // The key is left out when there is no info, which decode() reads back as an empty optional.
    if (info) encoder.encode("info", *info);
    encoder.encode("theme", static_cast<std::int64_t>(theme));
}

NowPlayingWidgetEntry NowPlayingWidgetEntry::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    NowPlayingWidgetEntry entry{.date = decoder.decode<WexBase::Date>("date"),
                                .info = decoder.decodeIfPresent<WexNowPlaying::NowPlayingInfo>("info")};
    const auto theme = decoder.decode<std::int64_t>("theme");
    // The cast alone would accept any number, such as 2, and produce a theme that no code expects.
    if (theme != 0 && theme != 1) throw Corrupted(Corrupted::Kind::dataCorrupted, {"theme"}, "No such theme");
    entry.theme = static_cast<NowPlayingWidgetTheme>(theme);
    return entry;
}

} // namespace WexUI
