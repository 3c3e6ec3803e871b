#include "stats/Query/SessionRecord.hpp"

#include "WexFoundation/Coding/KeyValueListCoding.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"

using WexStats::SessionRecord;

template <>
struct WexFoundation::Coding::RecordFields<SessionRecord> {
    using R = SessionRecord;
    static constexpr auto table = fields(
        field("start", &R::start),
        field("end", &R::end),
        field("hostLSB", &R::hostLSB),
        field("listeningTime", &R::listeningTime),
        field("callTime", &R::callTime),
        field("drainPercentPerHourPerPart", &R::drainPercentPerHourPerPart),
        field("estimatedFullChargeMinutes", &R::estimatedFullChargeMinutes));
};

namespace WexStats {

void SessionRecord::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

SessionRecord SessionRecord::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<SessionRecord>(decoder);
}

} // namespace WexStats

std::size_t std::hash<SessionRecord>::operator()(const SessionRecord& value) const noexcept {
    return WexFoundation::Coding::hashFields(value);
}
