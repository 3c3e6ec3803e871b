#pragma once

// The device-loop manifest ("DeviceLoopManifest", a property list with the
// extension "plist"): split metrics and filters keyed by model prefix or full
// bundle name, with "Default" entries for every model without its own. A
// remote asset, read only (never written).
//
// "metrics" and "filters" are required; "version" reads as 0 and
// "minOSVersion"/"minAppVersion" as 0.0.0 when missing (a present value of
// the wrong type fails). Any descriptor that does not decode fails the whole
// manifest. The dictionaries keep their keys in order, so lookups that visit
// keys (loopMetricsDescriptor in DeviceLoopLookups.hpp) answer the same in
// every process.

#include "WexCore/DeviceAssets/DeviceLoopAssetFiltersDescriptor.hpp"
#include "WexCore/DeviceAssets/SplitDeviceLoopMetricsDescriptor.hpp"

#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace WexCore {

struct DeviceLoopManifest {
    // The key of the entries that apply to every model without its own.
    static constexpr std::string_view defaultKey = "Default";

    std::int64_t version = 0;
    LodoFoundation::SoftwareVersion minOSVersion{};
    LodoFoundation::SoftwareVersion minAppVersion{};
    std::map<std::string, SplitDeviceLoopMetricsDescriptor> metrics;
    std::map<std::string, DeviceLoopAssetFiltersDescriptor> filters;

    static DeviceLoopManifest decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceLoopManifest&, const DeviceLoopManifest&) = default;
};

} // namespace WexCore

// Read only: decoding without an encoding.
template <>
struct WexFoundation::Coding::Codable<WexCore::DeviceLoopManifest> {
    static WexCore::DeviceLoopManifest decode(const Decoder& decoder);
};
