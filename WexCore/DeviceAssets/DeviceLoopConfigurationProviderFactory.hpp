#pragma once

// Holds the host's one device-loop configuration provider for the player.
// activate() registers it (a later call replaces it); nothing unregisters
// it. Reading activeProvider() before any activate() is a programming error:
// the process stops with "Attempting to get the active device loop
// configuration provider without registering one first".
//
//   auto factory = std::make_shared<DeviceLoopConfigurationProviderFactory>();
//   capabilities->registerProvider(*factory);              // by the runtime that builds both
//   auto metrics = factory->activeProvider()->metricsDescriptor(bundle);

#include "WexCore/DeviceAssets/DeviceLoopConfigurationProvider.hpp"

#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <memory>

namespace WexCore {

class DeviceLoopConfigurationProviderFactory {
public:

    DeviceLoopConfigurationProviderFactory() = default;
    DeviceLoopConfigurationProviderFactory(const DeviceLoopConfigurationProviderFactory&) = delete;
    DeviceLoopConfigurationProviderFactory& operator=(const DeviceLoopConfigurationProviderFactory&) = delete;

    // Makes `provider` the active one (null is refused like a missing one on read).
    void activate(std::shared_ptr<const DeviceLoopConfigurationProvider> provider);
    // The registered provider; stops the process when there is none.
    std::shared_ptr<const DeviceLoopConfigurationProvider> activeProvider() const;

private:
    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<const DeviceLoopConfigurationProvider> activeProvider_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore
