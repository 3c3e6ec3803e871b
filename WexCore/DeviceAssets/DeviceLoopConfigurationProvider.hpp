#pragma once

// How device artwork loops are configured in this process, and the factory
// that holds the one active configuration. The artwork code reads the
// active provider; the host capabilities install theirs on the factory's
// first use (a registrar that only a static initialiser referenced would be
// dropped by the linker of a static library).
//
//   auto& provider = DeviceLoopConfigurationProviderFactory::shared().activeProvider();
//   if (provider.isAssetScalingEnabled()) ...

#include "WexBase/UnfairLock.hpp"

#include <filesystem>
#include <memory>

namespace WexCore {

class DeviceLoopConfigurationProvider {
public:
    virtual ~DeviceLoopConfigurationProvider() = default;
    virtual bool isLiveAssetScalingSupported() const = 0;
    virtual bool isAssetScalingEnabled() const = 0;
    virtual bool isAssetOfflineRenderingEnabled() const = 0;
    virtual bool pauseVideoOnClickForMarketingDemo() const = 0;
    // The folder of rescaled device artwork.
    virtual std::filesystem::path scaledAssetCacheURL() const = 0;
};

class DeviceLoopConfigurationProviderFactory {
public:
    // Made on first use, with the host capabilities as its active provider.
    static DeviceLoopConfigurationProviderFactory& shared();

    // Makes provider the active one, replacing an earlier one.
    void activate(std::shared_ptr<DeviceLoopConfigurationProvider> provider);
    // Stops the process when no provider was activated.
    DeviceLoopConfigurationProvider& activeProvider() const;

private:
    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<DeviceLoopConfigurationProvider> activeProvider_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
