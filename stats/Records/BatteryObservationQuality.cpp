#include "stats/Records/BatteryObservationQuality.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexStats {

void BatteryObservationQuality::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encode(rawValue); }

BatteryObservationQuality BatteryObservationQuality::decode(WexFoundation::Coding::Decoder& decoder) {
    return BatteryObservationQuality{decoder.decode<std::int32_t>()};
}

} // namespace WexStats
