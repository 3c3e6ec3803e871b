#include "WexClassic/Device/ListeningModeConfig.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexClassic {

void ListeningModeConfig::encode(WexFoundation::Coding::Encoder& encoder) const { encoder.encode(rawValue); }

ListeningModeConfig ListeningModeConfig::decode(WexFoundation::Coding::Decoder& decoder) {
    return ListeningModeConfig(decoder.decode<std::int64_t>());
}

} // namespace WexClassic
