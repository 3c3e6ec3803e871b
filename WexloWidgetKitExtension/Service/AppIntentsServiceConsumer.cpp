/*
 * Holds the one provider slot all consumers share, built on first use under the language's
 * thread-safe static initialisation.
 */
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"

namespace WexloWidgetKitExtension {

WexBase::SharedInstance<AppIntentsServiceProvider>& AppIntentsServiceConsumer::installedProvider() {
    static WexBase::SharedInstance<AppIntentsServiceProvider> instance;
    return instance;
}

} // namespace WexloWidgetKitExtension
