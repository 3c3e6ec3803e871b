#pragma once

// The two change filters of the LE scanner: whether the smoothed RSSI moved
// enough, and whether a proximity-pairing payload changed in a field that
// matters.

#include "WexCore/Discovery/ScanRecords.hpp"

#include "WexFoundation/Device/ppairmfg.hpp"

#include <cstdint>
#include <optional>

namespace WexCore {

// The RSSI step (dB) that counts when the new smoothed value is -60 dBm or more.
inline constexpr std::int64_t kRSSIChangeThresholdNear = 5;
// The step that counts when the new smoothed value is below -60 dBm.
inline constexpr std::int64_t kRSSIChangeThresholdFar = 15;

// The absolute smoothed values differ by at least the threshold of the new value.
bool isMeaningfulRSSIChange(const BLEDeviceRSSIData& from, const BLEDeviceRSSIData& to);

// True without a previous payload, or when any field but byte 9 (unknown2)
// and bit 7 of byte 5 differs. Bits 4 to 6 of byte 5 count: without the
// headset's key they carry the charging flags (see ProximityConversions.hpp).
bool isMeaningfulAdvertisementChange(const std::optional<WexFoundation::ppairmfg>& from,
                                     const WexFoundation::ppairmfg& to);

} // namespace WexCore
