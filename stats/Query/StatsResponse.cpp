#include "stats/Query/StatsResponse.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexStats {

namespace {

using WexFoundation::Coding::KeyedDecoder;
using WexFoundation::Coding::KeyedEncoder;

constexpr std::string_view kResponseCaseNames[] = {"timeline", "summary", "sessions", "batteryHealth", "empty", "failure"};

// The payload of each case, the value under "_0".
const StatsTimeline& payload(const StatsResponse::Timeline& answer) { return answer.timeline; }
const DeviceUsageSummary& payload(const StatsResponse::Summary& answer) { return answer.summary; }
const std::vector<SessionRecord>& payload(const StatsResponse::Sessions& answer) { return answer.sessions; }
const std::vector<BatteryHealthPoint>& payload(const StatsResponse::BatteryHealth& answer) { return answer.points; }
const std::string& payload(const StatsResponse::Failure& answer) { return answer.description; }

template <class Alternative>
StatsResponse decodePayload(const KeyedDecoder& values) {
    if constexpr (std::is_same_v<Alternative, StatsResponse::Empty>) {
        return StatsResponse{Alternative{}};
    } else {
        using Payload = std::remove_cvref_t<decltype(payload(std::declval<Alternative>()))>;
        return StatsResponse{Alternative{values.decode<Payload>("_0")}};
    }
}

// The alternative named `name` (decodeCase() found it among kResponseCaseNames).
template <std::size_t Index = 0>
StatsResponse decodeResponseAlternative(std::string_view name, const KeyedDecoder& values) {
    using Alternative = std::variant_alternative_t<Index, decltype(StatsResponse::value)>;
    if constexpr (Index + 1 == std::size(kResponseCaseNames)) {
        return decodePayload<Alternative>(values);
    } else {
        if (name == kResponseCaseNames[Index]) return decodePayload<Alternative>(values);
        return decodeResponseAlternative<Index + 1>(name, values);
    }
}

} // namespace

// One-key case record with the payload under "_0"; hand-written because the
// case's values are not a list of named fields.
void StatsResponse::encode(KeyedEncoder& encoder) const {
    KeyedEncoder values = encoder.nestedRecord(kResponseCaseNames[value.index()]);
    std::visit(
        [&](const auto& answer) {
            if constexpr (!std::is_same_v<std::remove_cvref_t<decltype(answer)>, Empty>) {
                values.encode("_0", payload(answer));
            }
        },
        value);
}

StatsResponse StatsResponse::decode(KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found =
        decoder.decodeCase({kResponseCaseNames[0], kResponseCaseNames[1], kResponseCaseNames[2], kResponseCaseNames[3], kResponseCaseNames[4], kResponseCaseNames[5]},
                           WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    return decodeResponseAlternative(found.name, found.values);
}

} // namespace WexStats
