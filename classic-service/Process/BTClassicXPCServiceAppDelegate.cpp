/*
 * Wires the runtime's services into the integration and the server on construction, and begins
 * serving in applicationDidFinishLaunching(). The accessory batteries are not made with them: the
 * server receives a callback that creates and starts them before activation. That callback
 * captures the delegate, so the destructor lets go of the server before it stops the batteries.
 */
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
    WexloCBClassicManagerIntegration::Options integration{
        .backend = options.peers, .diagnostics = std::move(options.diagnostics), .preferences = options.preferences};
    integration.aggregator.psObserver = options.powerSourceNotifications;
    // Copied, not moved, because the server's options below take the same profile database.
    integration.aggregator.profileDatabase = options.profiles;
    integration.aggregator.queue = options.classicData;
    // Shares the aggregator's queue, so both reach the tracked records without a lock. create()
    // throws without a provider or a queue, and then the delegate's construction fails.
    integration.aggregator.powerSourceApplier =
        PowerSourceApplier::create({.provider = options.powerSources, .queue = options.classicData});
    integration.aggregator.hidRepo = HIDBatteryRepository::over(std::move(options.hidRepository));
    service_ = BTClassicXPCServer::make(WexloCBClassicManagerIntegration::create(std::move(integration)),
                                        {.backend = std::move(options.peers),
                                         .pairing = std::move(options.pairing),
                                         .profiles = std::move(options.profiles),
                                         .service = std::move(options.service),
                                         .beforeActivation =
                                             [this, published = options.publishedPowerSources,
                                              sources = std::move(options.accessoryPowerSources),
                                              center = std::move(options.notifyCenter)] {
                                                 // Kept in a member so that the batteries outlive
                                                 // this callback and the destructor can stop them.
                                                 batteries_ = std::make_shared<ServiceBatteries>(ServiceBatteries::Options{
                                                     .manager = HIDDeviceIntegrationManager::create({.sources = published}),
                                                     .sources = sources,
                                                     .center = center});
                                                 batteries_->start();
                                             },
                                         .onInvalidated = std::move(options.onInvalidated),
                                         .onIdle = std::move(options.onIdle)});
}

BTClassicXPCServiceAppDelegate::~BTClassicXPCServiceAppDelegate() {
    // Released first, since the server's callback writes batteries_ through the captured delegate.
    service_.reset();
    // Null when the callback has not run, for instance if the delegate is destroyed before
    // bootstrap().
    if (batteries_) batteries_->stop();
}

void BTClassicXPCServiceAppDelegate::applicationDidFinishLaunching() {
    logger_.debug("applicationDidFinishLaunching(_:)");
    // Both this and the localisation bundle are set through static calls, and they come before
    // bootstrap() so that they are in place when serving starts.
    WexFoundation::CompositeKeyValueStore::setDisabledScopes({WexFoundation::SettingsScope::cloud()});
    WexFoundation::Bundle::setLocalizationBundle(WexFoundation::Bundle::installed("ClassicPeerAgent"));
    service_->bootstrap();
}

// Only logs; the teardown happens in the destructor.
void BTClassicXPCServiceAppDelegate::applicationWillTerminate() { logger_.debug("applicationWillTerminate(_:)"); }

} // namespace ClassicPeerAgent
