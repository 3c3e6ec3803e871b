#pragma once

// What every widget type that needs the helper derives from: the shared
// provider (the one the extension's runtime installed) and its logger.

#include "WexloWidgetKitExtension/Service/AppIntentsServiceProvider.hpp"

#include "WexBase/SharedInstance.hpp"

#include <memory>

namespace WexloWidgetKitExtension {

class AppIntentsServiceConsumer {
public:
    virtual ~AppIntentsServiceConsumer() = default;

    // The installed provider; fails loudly when none is.
    static std::shared_ptr<AppIntentsServiceProvider> sharedServiceProvider() { return installedProvider().get(); }
    static WexBase::SharedInstance<AppIntentsServiceProvider>& installedProvider();

    std::shared_ptr<AppIntentsServiceProvider> serviceProvider() const { return sharedServiceProvider(); }
    // The provider's logger; reading it reaches the provider first.
    const WexFoundation::DiskLog& logger() const { return sharedServiceProvider()->logger(); }
};

} // namespace WexloWidgetKitExtension
