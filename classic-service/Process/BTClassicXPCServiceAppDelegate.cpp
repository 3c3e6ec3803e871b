#include "classic-service/Process/BTClassicXPCServiceAppDelegate.hpp"

#include "classic-service/Integration/WexloCBClassicManagerIntegration.hpp"
#include "classic-service/PowerSources/ServiceBatteries.hpp"

#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

namespace ClassicPeerAgent {

BTClassicXPCServiceAppDelegate::BTClassicXPCServiceAppDelegate() : BTClassicXPCServiceAppDelegate(Options{}) {}

BTClassicXPCServiceAppDelegate::BTClassicXPCServiceAppDelegate(Options options)
    : logger_(WexClassic::subsystemName(), "BTClassicXPCServiceAppDelegate") {
    // Made on the main queue by the server's start-up, before the integration.
    service_ = BTClassicXPCServer::make(WexloCBClassicManagerIntegration::create(),
                                        {.pairing = platform::bluetooth::classic::sharedClassicPairingBackend(),
                                         .service = std::move(options.service),
                                         .beforeActivation = [this] {
                                             batteries_ = std::make_shared<ServiceBatteries>();
                                             batteries_->start();
                                         },
                                         .onInvalidated = std::move(options.onInvalidated)});
}

BTClassicXPCServiceAppDelegate::~BTClassicXPCServiceAppDelegate() {
    service_.reset();
    if (batteries_) batteries_->stop();
}

void BTClassicXPCServiceAppDelegate::applicationDidFinishLaunching() {
    logger_.debug("applicationDidFinishLaunching(_:)");
    WexFoundation::CompositeKeyValueStore::setDisabledScopes({WexFoundation::SettingsScope::cloud()});
    WexFoundation::Bundle::setLocalizationBundle(WexFoundation::Bundle::installed("ClassicPeerAgent"));
    service_->bootstrap();
}

void BTClassicXPCServiceAppDelegate::applicationWillTerminate() { logger_.debug("applicationWillTerminate(_:)"); }

} // namespace ClassicPeerAgent
