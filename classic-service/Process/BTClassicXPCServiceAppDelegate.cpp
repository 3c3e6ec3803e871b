#include "classic-service/Process/BTClassicXPCServiceAppDelegate.hpp"

#include "classic-service/Aggregator/HIDBatteryRepository.hpp"
#include "classic-service/Integration/WexloCBClassicManagerIntegration.hpp"
#include "classic-service/PowerSources/PowerSourceApplier.hpp"
#include "classic-service/PowerSources/ServiceBatteries.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

namespace ClassicPeerAgent {

BTClassicXPCServiceAppDelegate::BTClassicXPCServiceAppDelegate(Options options)
    : logger_(WexClassic::subsystemName(), "BTClassicXPCServiceAppDelegate") {
    // Made on the main queue by the server's start-up, before the integration.
    WexloCBClassicManagerIntegration::Options integration{.backend = options.peers, .preferences = options.preferences};
    integration.aggregator.psObserver = options.powerSourceNotifications;
    integration.aggregator.powerSourceApplier = PowerSourceApplier::create({.provider = options.powerSources});
    integration.aggregator.hidRepo = HIDBatteryRepository::over(std::move(options.hidRepository));
    service_ = BTClassicXPCServer::make(WexloCBClassicManagerIntegration::create(std::move(integration)),
                                        {.backend = std::move(options.peers),
                                         .pairing = std::move(options.pairing),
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
