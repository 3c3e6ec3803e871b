#include "stats/Records/StatsSignal.hpp"

namespace WexStats {

std::string_view description(StatsSignal signal) { return WexFoundation::caseName(signal); }

// The table and the enumerators must agree, since the enumerator is stored as
// the raw value (hashing, the database's signal ids).
static_assert([] {
    std::int32_t expected = 1;
    for (const auto& entry : WexFoundation::EnumTraits<StatsSignal>::cases) {
        if (entry.raw != expected || static_cast<std::int32_t>(entry.value) != expected) return false;
        ++expected;
    }
    return expected == 22;
}());

} // namespace WexStats
