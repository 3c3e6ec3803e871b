#include "classic-service/Process/ClassicPeerAgentRuntime.hpp"

#include "platform/bluetooth/classic/BluezClassicPairingBackend.hpp"
#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/power/AccessoryPowerSources.hpp"

namespace ClassicPeerAgent {

namespace {

std::shared_ptr<platform::bluetooth::BluezObjectManager> connectToBluez() {
    try {
        return platform::bluetooth::BluezObjectManager::connect();
    } catch (const platform::bluetooth::BluetoothError&) {
        return nullptr;
    }
}

} // namespace

ClassicPeerAgentRuntime::ClassicPeerAgentRuntime(Options options)
    : bluez_(connectToBluez()),
      powerSources_(std::make_shared<WexClassic::AccessoryPowerSourcesProvider>(
          std::make_shared<platform::power::SystemAccessoryPowerSources>(
              platform::power::AccessoryPowerSourcesOptions{.bluez = bluez_}))),
      powerSourceNotifications_(std::make_shared<WexClassic::PSNotificationObserver>()),
      hidRepository_(WCDovezHIDRepository::create({})),
      peers_(std::make_shared<platform::bluetooth::classic::BluezClassicPeerBackend>(bluez_)),
      preferences_(std::make_unique<WCBluetoothPreferencesManager>(peers_)),
      pairing_(std::make_shared<platform::bluetooth::classic::BluezClassicPairingBackend>()) {
    platform::dispatch::waitOnMain([&] {
        delegate_ = std::make_unique<BTClassicXPCServiceAppDelegate>(BTClassicXPCServiceAppDelegate::Options{
            .service = std::move(options.service),
            .onInvalidated = std::move(options.onInvalidated),
            .peers = peers_,
            .preferences = preferences_.get(),
            .pairing = pairing_,
            .powerSources = powerSources_.get(),
            .powerSourceNotifications = powerSourceNotifications_.get(),
            .hidRepository = hidRepository_});
    });
}

ClassicPeerAgentRuntime::~ClassicPeerAgentRuntime() { stop(); }

void ClassicPeerAgentRuntime::start() {
    platform::dispatch::waitOnMain([this] { delegate_->applicationDidFinishLaunching(); });
}

void ClassicPeerAgentRuntime::stop() {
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
    WexClassic::classicDeviceDataQueue().sync([] {});
    if (bluez_) bluez_->close();
    pairing_.reset();
    preferences_.reset();
    peers_.reset();
    hidRepository_.reset();
    powerSourceNotifications_.reset();
    powerSources_.reset();
    bluez_.reset();
}

} // namespace ClassicPeerAgent
