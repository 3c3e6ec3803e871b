#pragma once

// The span and bucket width of a timeline question. Any values are kept; a
// span that does not move forward or a width of 0 or less is answered with
// a timeline without buckets. Keyed form: "start", "end" (dates),
// "bucketSeconds".

#include "WexFoundation/Coding/Forward.hpp"
#include "WexBase/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace WexStats {

struct StatsRange {
    WexBase::Date start{};
    WexBase::Date end{};
    std::int64_t bucketSeconds = 0;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static StatsRange decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const StatsRange&, const StatsRange&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::StatsRange> {
    std::size_t operator()(const WexStats::StatsRange& range) const noexcept;
};
