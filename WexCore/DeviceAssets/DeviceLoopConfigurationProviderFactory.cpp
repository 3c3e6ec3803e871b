#include "WexCore/DeviceAssets/DeviceLoopConfigurationProviderFactory.hpp"

#include "WexCore/Host/WCHostCapabilities.hpp"

#include <cstdio>
#include <cstdlib>

namespace WexCore {

DeviceLoopConfigurationProviderFactory& DeviceLoopConfigurationProviderFactory::shared() {
    // The host capabilities install themselves here on first use: a registrar
    // referenced only by a static initialiser would be dropped by the linker.
    static auto* const factory = [] {
        auto* made = new DeviceLoopConfigurationProviderFactory();
        WCHostCapabilitiesRegistrar::load(*made);
        return made;
    }();
    return *factory;
}

void DeviceLoopConfigurationProviderFactory::activate(std::shared_ptr<const DeviceLoopConfigurationProvider> provider) {
    WexBase::UnfairLockGuard guard(lock_);
    activeProvider_ = std::move(provider);
}

std::shared_ptr<const DeviceLoopConfigurationProvider> DeviceLoopConfigurationProviderFactory::activeProvider() const {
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
