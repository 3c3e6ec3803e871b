#pragma once

// One finished connection session (whole-second start and end).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace WexStats {

struct SessionRecord {
    WexBase::Date start{};
    WexBase::Date end{};
    // Three bytes, most significant first; absent when unknown.
    std::optional<WexBase::Data> hostLSB{};
    double listeningTime = 0;
    double callTime = 0;
    // Percentage points drained per hour of the session, per part.
    std::map<WexFoundation::Battery::Position, double> drainPercentPerHourPerPart{};
    // Minutes a full charge would last at the session's fastest drain.
    std::optional<std::int64_t> estimatedFullChargeMinutes{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static SessionRecord decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

} // namespace WexStats

template <>
struct std::hash<WexStats::SessionRecord> {
    std::size_t operator()(const WexStats::SessionRecord& session) const noexcept;
};
