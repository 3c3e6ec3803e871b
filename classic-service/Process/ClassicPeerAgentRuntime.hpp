#pragma once

// What ClassicPeerAgent runs, built from its Options and owned here, in this
// order: one BlueZ client, the user's notification center (handed to those
// that post or observe there), the power sources this process publishes, the
// accessory power sources over them (their provider and the observer of their notifications,
// both on the classic device data queue), the Dovez HID repository (udev's
// power-supply events), the BlueZ classic backend with the address tables
// over it, the BlueZ pairing backend, the device knowledge (installed as the
// process's), the profile database over it, the pairing-state diagnostics,
// and the application delegate, which makes (on the main queue) the classic
// integration over BlueZ and the service's server with these, and on launch
// the accessory batteries; the server serves the classic protocol on the bus.
//
// GUARANTEES
// - The delegate is made, launched, ended and destroyed on the main queue,
//   where the server and the integration work.
// - start() launches: the listener at once, the batteries and the
//   integration on the next main-queue turn. It throws when the service
//   cannot serve.
// - stop() (and the destructor) first ends every delivery: the delegate's
//   end and the delegate with its server, integration and batteries on the
//   main queue (the aggregator's queued merges then do nothing), the HID
//   repository's udev events and the power-source notifications (each
//   waits for what it had queued), the main-queue work already posted, the
//   profile database's queue and the BlueZ client's bus thread (whoever
//   still holds the client hears nothing more); then the services go in
//   reverse order of construction, each installation with its service. Once it returns
//   nothing of the runtime runs on any thread. Later calls do nothing; call
//   it off the main queue.
//
//   ClassicPeerAgent::ClassicPeerAgentRuntime runtime({.onInvalidated = exitRequest.requester()});
//   runtime.start();
//   exitRequest.wait();
//   runtime.stop();

#include "classic-service/Process/BTClassicXPCServiceAppDelegate.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace ClassicPeerAgent {

class ClassicPeerAgentRuntime {
public:
    struct Options {
        // The classic service's name when none (tests serve under their own).
        std::optional<platform::xpc::BusServiceAddress> service{};
        // Called once the service can no longer serve (its bus went away).
        std::function<void()> onInvalidated{};
        // Called once no client is left (BTClassicXPCServerOptions::onIdle).
        std::function<void()> onIdle{};
    };

    explicit ClassicPeerAgentRuntime(Options options);
    ~ClassicPeerAgentRuntime();
    ClassicPeerAgentRuntime(const ClassicPeerAgentRuntime&) = delete;
    ClassicPeerAgentRuntime& operator=(const ClassicPeerAgentRuntime&) = delete;

    void start();
    void stop();

private:
    template <class T>
    using Installation = typename WexBase::SharedInstance<T>::ScopedOverride;

    // Made first, stopped last: the queues the services share, among them
    // the classic device data queue of the power sources, the HID
    // repository and the aggregator.
    WexFoundation::RuntimeThreads threads_;
    const platform::dispatch::DispatchQueue classicData_;
    // Shared by the power sources and the classic backend; none without a
    // system bus (each then connects on its own when it first can).
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez_;
    std::shared_ptr<platform::notify::NotifyCenter> notifyCenter_;
    std::shared_ptr<platform::power::PublishedPowerSources> publishedPowerSources_;
    std::shared_ptr<platform::power::AccessoryPowerSources> accessoryPowerSources_;
    std::shared_ptr<WexClassic::AccessoryPowerSourcesProvider> powerSources_;
    std::shared_ptr<WexClassic::PSNotificationObserver> powerSourceNotifications_;
    std::shared_ptr<WCDovezHIDRepository> hidRepository_;
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> peers_;
    std::unique_ptr<WCBluetoothPreferencesManager> preferences_;
    std::shared_ptr<platform::bluetooth::classic::ClassicPairingBackend> pairing_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    std::optional<Installation<WexFoundation::DeviceKnowledgeManager>> installedKnowledge_;
    std::shared_ptr<ClassicDeviceProfileDatabase> profiles_;
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics_;
    std::unique_ptr<BTClassicXPCServiceAppDelegate> delegate_;
};

} // namespace ClassicPeerAgent
