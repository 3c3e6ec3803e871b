#include "stats/Query/StatsCoders.hpp"

namespace WexStats {

const WexFoundation::PropertyListEncoder& statsPropertyListEncoder() {
    static const WexFoundation::PropertyListEncoder encoder;
    return encoder;
}

const WexFoundation::PropertyListDecoder& statsPropertyListDecoder() {
    static const WexFoundation::PropertyListDecoder decoder;
    return decoder;
}

} // namespace WexStats
