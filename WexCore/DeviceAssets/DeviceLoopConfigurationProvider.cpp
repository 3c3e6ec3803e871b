/*
 * Keeps one process-wide factory and hands out the provider last registered with it. The first
 * call of shared() builds the factory and lets the host register before anyone receives it.
 */
#include "WexCore/DeviceAssets/DeviceLoopConfigurationProvider.hpp"

#include "WexCore/Host/WCHostCapabilities.hpp"

#include <cstdio>
#include <cstdlib>

namespace WexCore {

DeviceLoopConfigurationProviderFactory& DeviceLoopConfigurationProviderFactory::shared() {
    // Never deleted, so it stays usable during process exit. The registrar gets the factory as an
    // argument, because calling shared() again during this initialisation would re-enter it.
    static auto* const factory = [] {
        auto* made = new DeviceLoopConfigurationProviderFactory();
        WCHostCapabilitiesRegistrar::load(*made);
        return made;
    }();
    return *factory;
}

void DeviceLoopConfigurationProviderFactory::activate(std::shared_ptr<DeviceLoopConfigurationProvider> provider) {
    WexBase::UnfairLockGuard guard(lock_);
    activeProvider_ = std::move(provider);
}

DeviceLoopConfigurationProvider& DeviceLoopConfigurationProviderFactory::activeProvider() const {
    WexBase::UnfairLockGuard guard(lock_);
    if (!activeProvider_) {
        std::fputs("Attempting to get the active device loop configuration provider without registering one first\n",
                   stderr);
        std::abort();
    }
    return *activeProvider_;
}

} // namespace WexCore
