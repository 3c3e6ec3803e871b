#include "WexFoundation/Device/HeadsetStatus.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexFoundation {

void HeadsetStatus::encode(Coding::Encoder& encoder) const { encoder.encodeInteger(rawValue); }

HeadsetStatus HeadsetStatus::decode(Coding::Decoder& decoder) { return HeadsetStatus{decoder.decodeInteger()}; }

} // namespace WexFoundation
