/*
 * Builds the service's objects, hands them to an application delegate on the main queue and later
 * takes them down in a fixed order. Construction follows member order, since later objects take
 * earlier ones as arguments. Teardown ends the delegate, waits for the queues to run what was
 * already posted, then releases the objects. The waits come before the releases because posted
 * blocks may still use those objects.
 */
#include "classic-service/Process/ClassicPeerAgentRuntime.hpp"

#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/power/AccessoryPowerSources.hpp"

namespace ClassicPeerAgent {

using WexFoundation::DeviceKnowledgeManager;

ClassicPeerAgentRuntime::ClassicPeerAgentRuntime(Options options)
    : classicData_(threads_.makeQueue("ClassicDeviceData",
                                      {.qualityOfService = platform::dispatch::QualityOfService::userInitiated})),
      bluez_(platform::bluetooth::BluezObjectManager::connectIfAvailable()),
      notifyCenter_(platform::notify::NotifyCenter::openUserCenter()),
      publishedPowerSources_(std::make_shared<platform::power::PublishedPowerSources>()),
      accessoryPowerSources_(std::make_shared<platform::power::SystemAccessoryPowerSources>(
          platform::power::AccessoryPowerSourcesOptions{.bluez = bluez_, .published = publishedPowerSources_.get()})),
      powerSources_(std::make_shared<WexClassic::AccessoryPowerSourcesProvider>(accessoryPowerSources_, classicData_)),
      powerSourceNotifications_(std::make_shared<WexClassic::PSNotificationObserver>(notifyCenter_, classicData_)),
      hidRepository_(WCDovezHIDRepository::create({.queue = classicData_})),
      peers_(std::make_shared<platform::bluetooth::classic::BluezClassicPeerBackend>(bluez_)),
      preferences_(std::make_unique<WCBluetoothPreferencesManager>(peers_)),
      pairing_(std::make_shared<platform::bluetooth::classic::BluezClassicPairingBackend>()),
      knowledge_(DeviceKnowledgeManager::make(DeviceKnowledgeManager::provider())),
      installedKnowledge_(DeviceKnowledgeManager::sharedInstance().install(knowledge_)),
      profiles_(ClassicDeviceProfileDatabase::create({.knowledge = knowledge_})),
      diagnostics_(std::make_shared<ClassicPairingStateDiagnostics>()) {
    DeviceKnowledgeManager::catalogueMobileDeviceClasses();
    // The call blocks until the block has run, so capturing options by reference and moving its
    // callbacks out is valid.
    platform::dispatch::waitOnMain([&] {
        // Fields filled with get() stay owned by the runtime and are only borrowed by the
        // delegate, so it has to be destroyed before they are reset.
        delegate_ = std::make_unique<BTClassicXPCServiceAppDelegate>(BTClassicXPCServiceAppDelegate::Options{
            .service = std::move(options.service),
            .onInvalidated = std::move(options.onInvalidated),
            .onIdle = std::move(options.onIdle),
            .peers = peers_,
            .preferences = preferences_.get(),
            .pairing = pairing_,
            .powerSources = powerSources_.get(),
            .powerSourceNotifications = powerSourceNotifications_.get(),
            .hidRepository = hidRepository_,
            .profiles = profiles_,
            .diagnostics = diagnostics_,
            .publishedPowerSources = publishedPowerSources_.get(),
            .accessoryPowerSources = accessoryPowerSources_,
            .notifyCenter = notifyCenter_,
            .classicData = classicData_});
    });
}

// main returns early when start() throws, without calling stop(); the teardown then happens here.
ClassicPeerAgentRuntime::~ClassicPeerAgentRuntime() { stop(); }

void ClassicPeerAgentRuntime::start() {
    platform::dispatch::waitOnMain([this] { delegate_->applicationDidFinishLaunching(); });
}

void ClassicPeerAgentRuntime::stop() {
    // An empty delegate_ marks a runtime already stopped, as when the destructor follows an
    // explicit stop().
    if (!delegate_) return;
    // The delegate goes first, with its server, integration and aggregator:
    // the merges the aggregator still has queued then do nothing, and the
    // stops below do not wait for a backlog of them.
    platform::dispatch::waitOnMain([this] {
        delegate_->applicationWillTerminate();
        delegate_.reset();
    });
    hidRepository_->stop();
    powerSourceNotifications_->stop();
    // What the server, the integration and its aggregator posted before they went.
    platform::dispatch::waitOnMain([] {});
    classicData_.sync([] {});
    // The profile database's runs, then what they posted to the main queue.
    profiles_->queue().sync([] {});
    // A run that stored profiles posts handler calls that hold the database by shared_ptr; without
    // this second pass one could run after the releases below.
    platform::dispatch::waitOnMain([] {});
    diagnostics_.reset();
    profiles_.reset();
    installedKnowledge_.reset();
    knowledge_.reset();
    if (bluez_) bluez_->close();
    pairing_.reset();
    preferences_.reset();
    peers_.reset();
    hidRepository_.reset();
    powerSourceNotifications_.reset();
    powerSources_.reset();
    // This object was given a raw pointer to publishedPowerSources_, so it is released first.
    accessoryPowerSources_.reset();
    publishedPowerSources_.reset();
    notifyCenter_.reset();
    bluez_.reset();
    // Last, because classicData_ was made by threads_ and the objects released above were using
    // that queue.
    threads_.stop();
}

} // namespace ClassicPeerAgent
