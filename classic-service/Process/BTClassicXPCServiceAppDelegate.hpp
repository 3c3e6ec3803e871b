#pragma once

// The classic service's start-up: makes the integration and the server when
// created, then, once the process is set up, switches the iCloud scope off,
// points localisation at the service's own catalogues and bootstraps the
// server (listener at once; accessory batteries and the integration on the
// next main-queue turn).
//
//   BTClassicXPCServiceAppDelegate delegate({.pairing = backend, .powerSources = provider.get(), ...});
//   delegate.applicationDidFinishLaunching();
//   ...                                       // until SIGTERM
//   delegate.applicationWillTerminate();

#include "classic-service/HID/WCDovezHIDRepository.hpp"
#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"
#include "classic-service/Peers/WCBluetoothPreferencesManager.hpp"
#include "classic-service/Profiles/ClassicDeviceProfileDatabase.hpp"
#include "classic-service/Server/BTClassicXPCServer.hpp"

#include "WexClassic/PowerSources/AccessoryPowerSourcesProvider.hpp"
#include "WexClassic/PowerSources/PSNotificationObserver.hpp"

#include "platform/log/Logger.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/power/AccessoryPowerSources.hpp"
#include "platform/power/PublishedPowerSources.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace ClassicPeerAgent {

class ServiceBatteries;

class BTClassicXPCServiceAppDelegate {
public:
    struct Options {
        // The classic service's name when none (tests serve under their own).
        std::optional<platform::xpc::BusServiceAddress> service{};
        // Called once the service can no longer serve (its bus went away).
        std::function<void()> onInvalidated{};
        // Called once no client is left (BTClassicXPCServerOptions::onIdle).
        std::function<void()> onIdle{};
        // The process's services, made and owned by its runtime; required,
        // and they outlive the delegate.
        std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> peers{};
        WCBluetoothPreferencesManager* preferences = nullptr;
        std::shared_ptr<platform::bluetooth::classic::ClassicPairingBackend> pairing{};
        WexClassic::AccessoryPowerSourcesProvider* powerSources = nullptr;
        WexClassic::PSNotificationObserver* powerSourceNotifications = nullptr;
        std::shared_ptr<WCDovezHIDRepository> hidRepository{};
        std::shared_ptr<ClassicDeviceProfileDatabase> profiles{};
        std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics{};
        // The accessory batteries': where the game controllers publish, the
        // sources the monitor reads and where it posts.
        platform::power::PublishedPowerSources* publishedPowerSources = nullptr;
        std::shared_ptr<platform::power::AccessoryPowerSources> accessoryPowerSources{};
        std::shared_ptr<platform::notify::NotifyCenter> notifyCenter{};
        // The classic device data queue the runtime's services share; the
        // aggregator and the power-source applier run on it.
        std::optional<platform::dispatch::DispatchQueue> classicData{};
    };

    explicit BTClassicXPCServiceAppDelegate(Options options);
    ~BTClassicXPCServiceAppDelegate();

    void applicationDidFinishLaunching();
    void applicationWillTerminate();

    BTClassicXPCServer& service() { return *service_; }

private:
    const platform::log::Logger logger_;
    std::shared_ptr<ServiceBatteries> batteries_;
    std::shared_ptr<BTClassicXPCServer> service_;
};

} // namespace ClassicPeerAgent
