/*
 * Compares a new smoothed RSSI or pairing payload with the previous one and tells whether the
 * difference counts.
 */
#include "WexCore/Discovery/AdvertisementChangeFilters.hpp"

#include <cstdlib>

namespace WexCore {

bool isMeaningfulRSSIChange(const BLEDeviceRSSIData& from, const BLEDeviceRSSIData& to) {
    const std::int64_t before = std::llabs(from.smoothed);
    const std::int64_t after = std::llabs(to.smoothed);
    // The new value picks the step, so direction matters: -58 to -64 differs by 6 but needs 15,
    // while -64 to -58 needs only 5 and counts.
    const std::int64_t threshold = to.smoothed < -60 ? kRSSIChangeThresholdFar : kRSSIChangeThresholdNear;
    return std::llabs(before - after) >= threshold;
}

bool isMeaningfulAdvertisementChange(const std::optional<WexFoundation::ppairmfg>& from,
                                     const WexFoundation::ppairmfg& to) {
    if (!from) return true;
    for (std::size_t index = 0; index < WexFoundation::ppairmfg::size; ++index) {
        std::uint8_t mask = 0xFF;
        if (index == 9) mask = 0x00;
        if (index == 5) mask = 0x7F;
        if ((from->bytes[index] & mask) != (to.bytes[index] & mask)) return true;
    }
    return false;
}

} // namespace WexCore
