/*
 * Brings the service process up and takes it down. Launch sets the process-wide state first, then
 * makes the service and starts serving; termination is passed on only to a service that exists.
 * Both paths share service_, which service() fills on demand.
 */
#include "services/system-assist/SystemAssistServiceAppDelegate.hpp"

#include "services/system-assist/SystemAssistLog.hpp"

#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/XPC/XPCLatchConfig.hpp"

namespace SystemAssist {

SystemAssistServiceAppDelegate::SystemAssistServiceAppDelegate(Options options)
    : logger_(makeSystemAssistLogger("SystemAssistServiceAppDelegate")), options_(std::move(options)) {}

SystemAssistService& SystemAssistServiceAppDelegate::service() {
    if (!service_) service_ = SystemAssistService::make(options_.service);
    return *service_;
}

void SystemAssistServiceAppDelegate::disableCloudScope() {
    WexFoundation::CompositeKeyValueStore::setDisabledScopes({WexFoundation::SettingsScope::cloud()});
}

void SystemAssistServiceAppDelegate::applicationDidFinishLaunching() {
    logger_.debug("applicationDidFinishLaunching(_:)");
    disableCloudScope();
    WexFoundation::Bundle::setLocalizationBundle(WexFoundation::Bundle::installed("SystemAssist"));
    auto& service = this->service();
    WexFoundation::XPCLatchConfig::wexloConfig().makeCurrent();
    // The reply of getActivator: is served by proxy as the service answers it;
    // the layer needs no interface declared beforehand.
    service.resume();
}

void SystemAssistServiceAppDelegate::applicationWillTerminate() {
    logger_.debug("applicationWillTerminate(_:)");
    // Reads service_ directly: service() would make a service just to end it if termination came
    // before launch.
    if (service_) service_->willTerminate();
}

} // namespace SystemAssist
