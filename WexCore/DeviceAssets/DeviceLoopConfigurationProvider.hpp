#pragma once

// What the device-loop player asks of its host: its asset-scaling switches,
// the folder of scaled artwork, and the metrics and filters of a bundle. The
// host registers one provider with DeviceLoopConfigurationProviderFactory.

#include "WexCore/DeviceAssets/DeviceLoopAssetFiltersDescriptor.hpp"
#include "WexCore/DeviceAssets/SplitDeviceLoopMetricsDescriptor.hpp"

#include <filesystem>
#include <optional>

namespace WexCore {

class ModernDeviceBundle;

class DeviceLoopConfigurationProvider {
public:
    virtual ~DeviceLoopConfigurationProvider() = default;

    virtual bool isLiveAssetScalingSupported() const = 0;
    virtual bool isAssetScalingEnabled() const = 0;
    virtual bool isAssetOfflineRenderingEnabled() const = 0;
    virtual bool pauseVideoOnClickForMarketingDemo() const = 0;
    virtual std::filesystem::path scaledAssetCacheURL() const = 0;
    virtual SplitDeviceLoopMetricsDescriptor metricsDescriptor(const ModernDeviceBundle& bundle) const = 0;
    // None: no filters for this bundle.
    virtual std::optional<DeviceLoopAssetFiltersDescriptor>
    filtersDescriptor(const ModernDeviceBundle& bundle) const = 0;
};

} // namespace WexCore
