/*
 * Stores the active provider under a lock and hands out shared ownership of it, stopping the
 * process when none is set.
 */
#include "WexCore/DeviceAssets/DeviceLoopConfigurationProviderFactory.hpp"

#include <cstdio>
#include <cstdlib>

namespace WexCore {

void DeviceLoopConfigurationProviderFactory::activate(std::shared_ptr<const DeviceLoopConfigurationProvider> provider) {
    WexBase::UnfairLockGuard guard(lock_);
    activeProvider_ = std::move(provider);
}

std::shared_ptr<const DeviceLoopConfigurationProvider> DeviceLoopConfigurationProviderFactory::activeProvider() const {
    // The copy made under the lock keeps the provider alive for the caller even if activate()
    // replaces it meanwhile. The check and the abort run after the lock is released.
    std::shared_ptr<const DeviceLoopConfigurationProvider> provider;
    {
        WexBase::UnfairLockGuard guard(lock_);
        provider = activeProvider_;
    }
    if (!provider) {
        std::fprintf(stderr,
                     "Attempting to get the active device loop configuration provider without registering one first\n");
        std::abort();
    }
    return provider;
}

} // namespace WexCore
