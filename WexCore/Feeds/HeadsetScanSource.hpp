#pragma once

// Which scanner a headset report came from (the enumeration lives with the
// scan records as HeadsetScanSource): raw values, log texts, and the
// classic-source test of DeviceChanges.

#include "WexCore/Discovery/ScanRecords.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace WexCore {

// bleScan 0, classicScan 1.
constexpr std::int64_t rawValue(HeadsetScanSource source) { return source == HeadsetScanSource::bleScan ? 0 : 1; }
// None for any other raw value.
constexpr std::optional<HeadsetScanSource> headsetScanSourceFromRawValue(std::int64_t raw) {
    if (raw == 0) return HeadsetScanSource::bleScan;
    if (raw == 1) return HeadsetScanSource::classicScan;
    return std::nullopt;
}
// "BLE Scan" or "Classic".
constexpr std::string_view description(HeadsetScanSource source) {
    return source == HeadsetScanSource::bleScan ? "BLE Scan" : "Classic";
}
// The change was reported by the classic scanner.
constexpr bool isFromBluetoothClassic(const DeviceChanges& changes) {
    return changes.headsetScanSource == HeadsetScanSource::classicScan;
}

} // namespace WexCore
