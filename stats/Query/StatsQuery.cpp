#include "stats/Query/StatsQuery.hpp"

#include "stats/Records/StatsTimestamp.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::StatsQuery;

template <>
struct WexFoundation::Coding::RecordFields<StatsQuery::Timeline> {
    using R = StatsQuery::Timeline;
    static constexpr auto table = fields(field("deviceID", &R::deviceID), field("range", &R::range));
};

template <>
struct WexFoundation::Coding::RecordFields<StatsQuery::RangeSummary> {
    using R = StatsQuery::RangeSummary;
    static constexpr auto table =
        fields(field("deviceID", &R::deviceID), field("start", &R::start), field("end", &R::end));
};

template <>
struct WexFoundation::Coding::RecordFields<StatsQuery::AllTimeSummary> {
    using R = StatsQuery::AllTimeSummary;
    static constexpr auto table = fields(field("deviceID", &R::deviceID));
};

template <>
struct WexFoundation::Coding::RecordFields<StatsQuery::Sessions> {
    using R = StatsQuery::Sessions;
    static constexpr auto table =
        fields(field("deviceID", &R::deviceID), field("start", &R::start), field("end", &R::end));
};

template <>
struct WexFoundation::Coding::RecordFields<StatsQuery::BatteryHealth> {
    using R = StatsQuery::BatteryHealth;
    static constexpr auto table = fields(field("deviceID", &R::deviceID));
};

namespace WexStats {

namespace {

using WexFoundation::Coding::KeyedDecoder;
using WexFoundation::Coding::KeyedEncoder;

// Case names in declaration order, the variant's alternatives' order.
constexpr std::string_view kQueryCaseNames[] = {"timeline", "rangeSummary", "allTimeSummary", "sessions", "batteryHealth"};

// An instant a statistics question can use: finite, and a statistics timestamp once rounded.
void requireStatsInstant(const KeyedDecoder& values, std::string_view key, WexBase::Date date) {
    if (!isStatsInstant(date)) {
        values.throwDataCorrupted(key, "Expected a finite instant within the statistics time range.");
    }
}

template <class Case>
Case decodeCase(const KeyedDecoder& values) {
    Case decoded = WexFoundation::Coding::decodeFields<Case>(values);
    if constexpr (requires { decoded.range; }) {
        requireStatsInstant(values, "range", decoded.range.start);
        requireStatsInstant(values, "range", decoded.range.end);
    }
    if constexpr (requires { decoded.start; }) {
        requireStatsInstant(values, "start", decoded.start);
        requireStatsInstant(values, "end", decoded.end);
    }
    return decoded;
}

// The alternative named `name` (decodeCase() found it among kQueryCaseNames).
template <std::size_t Index = 0>
StatsQuery decodeQueryAlternative(std::string_view name, const KeyedDecoder& values) {
    using Alternative = std::variant_alternative_t<Index, decltype(StatsQuery::value)>;
    if constexpr (Index + 1 == std::size(kQueryCaseNames)) {
        return StatsQuery{decodeCase<Alternative>(values)};
    } else {
        if (name == kQueryCaseNames[Index]) return StatsQuery{decodeCase<Alternative>(values)};
        return decodeQueryAlternative<Index + 1>(name, values);
    }
}

} // namespace

const std::string& StatsQuery::deviceID() const {
    return std::visit([](const auto& query) -> const std::string& { return query.deviceID; }, value);
}

// One-key case record: the case name over a record of its labelled values.
void StatsQuery::encode(KeyedEncoder& encoder) const {
    KeyedEncoder values = encoder.nestedRecord(kQueryCaseNames[value.index()]);
    std::visit([&](const auto& query) { WexFoundation::Coding::encodeFields(values, query); }, value);
}

StatsQuery StatsQuery::decode(KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found = decoder.decodeCase({kQueryCaseNames[0], kQueryCaseNames[1], kQueryCaseNames[2], kQueryCaseNames[3], kQueryCaseNames[4]},
                                          WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    return decodeQueryAlternative(found.name, found.values);
}

} // namespace WexStats
