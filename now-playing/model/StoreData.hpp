#pragma once

// The four store identifiers of a now-playing item. Keyed form: "albumID",
// "artistID", "trackID", "subscriptionID", all required.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace WexNowPlaying {

struct StoreData {
    std::int64_t albumID = 0;
    std::int64_t artistID = 0;
    std::int64_t trackID = 0;
    std::int64_t subscriptionID = 0;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StoreData decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const StoreData&, const StoreData&) = default;
};

} // namespace WexNowPlaying

template <>
struct std::hash<WexNowPlaying::StoreData> {
    std::size_t operator()(const WexNowPlaying::StoreData& store) const noexcept;
};
