#pragma once

// The device-loop metrics and filters of a bundle, chosen from a manifest.
// Neither fails.
//
// Metrics: the entry under the bundle's modelPrefixIncludingNumber; else the
// first key, in key order, that begins with its modelPrefix (an empty model
// prefix begins no key); else "Default"; else the default descriptor (parts
// all zero, size 1050 by 1086).
//
// Filters: the entry under the bundle's full name (its directory name
// without extension); else under modelPrefixIncludingNumber; else
// "Default"; else none. Filters have no prefix matching.

#include "WexCore/DeviceAssets/DeviceLoopManifest.hpp"

#include <optional>

namespace WexCore {

class ModernDeviceBundle;

SplitDeviceLoopMetricsDescriptor loopMetricsDescriptor(const DeviceLoopManifest& manifest,
                                                       const ModernDeviceBundle& bundle);
std::optional<DeviceLoopAssetFiltersDescriptor> loopFiltersDescriptor(const DeviceLoopManifest& manifest,
                                                                      const ModernDeviceBundle& bundle);

} // namespace WexCore
