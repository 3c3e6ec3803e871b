/*
 * Wires the headset, mobile and accessory sources of one process to a single feeds service, and
 * takes them down again. Construction builds the parts without starting a source; start() serves
 * first and then starts the sources, so their events find a server. The sources' events meet in
 * Services::publish, which runs on the main queue for headsets and on a carrier thread for mobile
 * devices. stop() ends the deliveries, destroys the feeds and the service, then waits a bounded
 * time for the controller. After that services_ is null, and the accessors return null or throw.
 */
#include "WexCore/Feeds/DeviceFeedsHost.hpp"

#include "WexCore/Feeds/Status/AccessoryStatus.hpp"
#include "WexCore/Feeds/Status/FeedsStatusLines.hpp"
#include "WexCore/Feeds/Status/PhoneStatus.hpp"

#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/HeadsetStatusAggregator.hpp"
#include "WexCore/Feeds/DeviceFeedBuilders.hpp"
#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "mobile-device-client/Wireless/IMDWirelessConnection.hpp"
#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "WexFoundation/Telemetry/WexTelemetryManager.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCError.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/Rfkill.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace WexCore {

namespace le = platform::bluetooth::le;
using WexFoundation::CompositeKeyValueStore;
using WexFoundation::DeviceDescriptionsStorageManager;
using WexFoundation::DeviceKnowledgeManager;
using WexFoundation::WexTelemetryManager;

namespace {

// How long the controller's last refresh may hold it after the runtime lets go.
constexpr std::chrono::seconds kControllerEndBound{10};

// The Bluetooth line for a central state, with what BlueZ and rfkill say
// when the central does not scan.
std::string bluetoothLine(le::CentralState state, std::shared_ptr<platform::bluetooth::BluezObjectManager>& bluez) {
    // Gathers just the facts that explain the state: rfkill is asked for poweredOff, BlueZ for
    // unsupported, and any other state makes the line by itself.
    FeedsStatus::BluetoothFacts facts{.state = state};
    if (state == le::CentralState::poweredOff) facts.blocked = platform::bluetooth::isBluetoothBlocked();
    if (state == le::CentralState::unsupported) {
        try {
            // The caller keeps the connection, so later unsupported states reuse it. When
            // connect() throws, bluez stays null and the next such state tries again.
            if (!bluez) bluez = platform::bluetooth::BluezObjectManager::connect();
            (void)bluez->waitUntilCurrent(std::chrono::seconds(2));
            // The wait's result is dropped, so the line is made from what BlueZ shows at this
            // point, even if the wait ran out. A throw from here on keeps the facts already set.
            facts.bluez = bluez->status();
            facts.adapters = bluez->adapters().size();
        } catch (const std::exception&) {
            // No system bus after all: the state says enough.
        }
    }
    return FeedsStatus::bluetoothStatusLine(facts);
}

} // namespace

// Declaration order matters here: members are initialised from top to bottom and destroyed from
// bottom to top. The telemetry's initialiser reads settings and registry, and the controller's
// reads registry and wireless, so those must stay above them. The threads come last and are
// therefore joined first, while what they use still exists.
struct DeviceFeedsHost::Services {
    Services(const ProcessStores& stores, Options options, std::shared_ptr<LiveDevicesStore> liveDevices);

    // Each event to the service and to standard output.
    void publish(const DeviceFeedEvent& event) {
        // The service goes first, so the live devices store has taken the event before print sees
        // it. print gets the event even when the service does not push it, because the store
        // coalesced it or no server is up. The main queue and the mobile thread may be in here at
        // the same time.
        service->publish(event);
        print(event);
    }
    void startHeadsets();
    void startMobileDevices();
    void startAccessories();
    void endDeliveries();

    const std::function<void(const std::string&)> say;
    const std::function<void(const DeviceFeedEvent&)> print;
    // Set exactly when a replay was given; startHeadsets() reads it only in that case.
    const std::optional<std::string> replayName;

    // 1. The user's notify center (where the paired devices' changes are
    // announced), the runtime's stores and the telemetry.
    std::shared_ptr<platform::notify::NotifyCenter> notifyCenter = platform::notify::NotifyCenter::openUserCenter();
    const std::shared_ptr<CompositeKeyValueStore> settings;
    const std::shared_ptr<DeviceKnowledgeManager> knowledge;
    const std::shared_ptr<DeviceDescriptionsStorageManager> registry;
    const std::shared_ptr<SyncedPreferences> preferences;
    std::shared_ptr<WexTelemetryManager> telemetry = WexTelemetryManager::make(WexTelemetryManager::Environment::process(settings, registry));

    // 2. The classic client.
    std::shared_ptr<WexClassic::BluetoothClassicClient> classic =
        WexClassic::BluetoothClassicClient::make(WexFoundation::XPCServiceID::bluetoothClassic());

    // 3. The mobile devices controller.
    std::shared_ptr<WexIMDClient::IMDWirelessConnection> wireless = std::make_shared<WexIMDClient::IMDWirelessConnection>();
    // The lambda holds its own reference to the registry, so the controller can ask for it without
    // reaching into Services.
    WexBase::AwaitedEnd<WexIMDClient::MobileDevicesController> controller = WexIMDClient::MobileDevicesController::makeAwaited(
        {.registry = [registry = registry] { return registry; }, .wirelessConnection = wireless});

    // 4. The feeds service.
    std::unique_ptr<DeviceFeedsService> service;

    // 5. The headset feed.
    platform::dispatch::ManualClock replayClock;
    // The headset feed gets this as a bare reference or pointer, so it must stay declared above
    // headsets and be destroyed after it. The same goes for replayClock, which the replay objects
    // refer to.
    std::unique_ptr<HeadsetStatusAggregator> aggregator;
    // Non-null exactly in replay mode, which is how startHeadsets() tells the modes apart.
    std::shared_ptr<le::ReplayCentral> replay;
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
    // Null when there is neither a replay nor a system bus, so each use has to allow for that.
    std::shared_ptr<HeadsetDeviceFeed> headsets;

    // 6 and 7.
    std::shared_ptr<MobileDeviceFeed> mobile;
    std::shared_ptr<BluetoothHIDClient> accessories;

    // 8.
    PhoneStatus phones{say};
    AccessoryStatus accessoryStatus{say};

    // The headset feed's events, published on the main queue as it sends them.
    WexBase::Cancellable headsetEvents;
    // The threads that carry events and the Bluetooth line, and the replay's player.
    std::vector<std::jthread> threads;
};

// The options are taken by value and used up piece by piece: the callbacks and the replay's lines
// are moved out, while the replay's name is copied in the initialiser, before its lines go.
DeviceFeedsHost::Services::Services(const ProcessStores& stores, Options options,
                                    std::shared_ptr<LiveDevicesStore> liveDevices)
    : say(std::move(options.say)), print(std::move(options.print)),
      replayName(options.replay ? std::optional(options.replay->name) : std::nullopt), settings(stores.settings),
      knowledge(stores.knowledge), registry(stores.registry), preferences(stores.preferences) {
    DeviceKnowledgeManager::catalogueMobileDeviceClasses();
    registry->setDeviceDataOwner(preferences->deviceDataOwner());
    // Hooked up before the feeds below are built on this registry, so the telemetry can hear of
    // the devices they add.
    telemetry->hearDevicesAddedTo(*registry);
    const auto controllerObject = controller.object;
    service = std::make_unique<DeviceFeedsService>(DeviceFeedsService::Options{
        .mobileStateSnapshot = [controllerObject] {
            // Capturing by reference is enough, as waitOnMain returns only after the block has run
            // on the main queue.
            return platform::dispatch::waitOnMain([&] { return controllerObject->stateSnapshot(); });
        },
        .mobileServiceEndpoint = [controllerObject](DeviceFeedsService::EndpointCompletion done) {
            controllerObject->getServiceEndpoint([done](auto endpoint, auto error) {
                // An error and an empty endpoint end the same way: the requester gets one domain
                // error, without the controller's own error text.
                if (error || !endpoint) {
                    return done(DeviceFeedsService::noMobileServiceEndpoint("The mobile-device service gave no endpoint."));
                }
                done(*endpoint);
            });
        },
        .extraMembers = std::move(options.serviceMembers),
        .liveDevices = std::move(liveDevices),
        .onInvalidated = std::move(options.serviceLost),
    });

    // A replay wins over BlueZ, which is then not connected at all, so bluez stays null. The
    // assignment inside the second condition is what fills bluez. When neither branch is taken,
    // aggregator and headsets stay null and startHeadsets() just reports the missing bus.
    if (options.replay) {
        // The aggregator, the central and the feed share one manual clock, so their time moves
        // together, and only when the player thread in startHeadsets() advances it.
        aggregator = std::make_unique<HeadsetStatusAggregator>(replayClock);
        replay = std::make_shared<le::ReplayCentral>(std::move(options.replay->lines), replayClock);
        // The same registry as over BlueZ: a replayed headset merges with,
        // and links its case to, the records the Devices pane reads.
        headsets = HeadsetDeviceFeed::make(BLEProximityEngineSettings::defaultValue(), registry,
                                           HeadsetDeviceFeed::replayOptions(replay, replayClock, *aggregator, knowledge));
    } else if ((bluez = platform::bluetooth::BluezObjectManager::connectIfAvailable())) {
        aggregator = std::make_unique<HeadsetStatusAggregator>(platform::dispatch::Clock::boottime());
        headsets = makeHeadsetFeed({.bluez = bluez,
                                             .notifications = notifyCenter,
                                             .classicClient = classic,
                                             .knowledge = knowledge,
                                             .aggregator = aggregator.get(),
                                             .preferences = preferences,
                                             .telemetry = telemetry,
                                             .deviceDescriptions = registry});
    }
    // Built in every mode, so the other methods use mobile and accessories without a null check,
    // unlike headsets.
    mobile = makeMobileDeviceFeed(controllerObject, preferences);
    accessories = makeAccessoryClient(classic, knowledge);
}

void DeviceFeedsHost::Services::startHeadsets() {
    if (replay) {
        say("Bluetooth: replaying " + *replayName + " (no adapter used)");
    } else if (!headsets) {
        say(FeedsStatus::bluetoothStatusLine({.systemBus = false}));
        return;
    } else {
        // The state stream is taken here, before the feed starts, and not inside the thread, which
        // may begin to run later than the feed.
        threads.emplace_back([this, states = headsets->central()->state()](std::stop_token stop) mutable {
            // A connection of this thread's own, hiding the member of the same name.
            // bluetoothLine() opens it when an unsupported state first needs it, and it goes when
            // the thread ends.
            std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez;
            std::string last;
            while (const auto state = states.next(stop)) {
                const auto line = bluetoothLine(*state, bluez);
                // Compares texts, not states: lines A, A, B are said as A, B, even if two
                // different states gave the two A lines.
                if (line != last) say(line);
                last = line;
            }
        });
    }
    // Published where the feed sends, so a report reaches the store's
    // observers and the bus without a hand-over to a thread and back.
    platform::dispatch::waitOnMain([this] {
        // Observing comes before start() so that events sent while starting are published too.
        // Both sit in one main-queue block, so no other work of that queue runs between them.
        headsetEvents = headsets->observeEvents([this](const DeviceEvent& event) {
            publish(DeviceFeedEvent::from(DeviceFeedKind::headset, event));
        });
        headsets->start();
    });
    if (!replay) return;
    // Plays the file to its last line, one line's time at a time once the
    // previous line's work has run; the devices then stay.
    threads.emplace_back([this](std::stop_token stop) {
        replay->begin();
        while (const auto next = replay->nextLineTime()) {
            // Looked at once per line, so a stop request ends a long replay after the line in
            // progress.
            if (stop.stop_requested()) return;
            // First the central's own queue is drained, then an empty block waits for what that
            // work posted to the main queue. Advancing the clock sooner would let work for one
            // line see the time of the next.
            headsets->central()->waitForQueuedWork();
            platform::dispatch::waitOnMain([] {});
            // advance() takes a step, not a time: with the clock at 5 s and the next line due at 7
            // s, it is given 2 s.
            replayClock.advance(*next - replayClock.now());
        }
        headsets->central()->waitForQueuedWork();
    });
}

void DeviceFeedsHost::Services::startMobileDevices() {
    // The event stream is taken before activate() is called below, so devices found during
    // activation have somewhere to go.
    threads.emplace_back([this, events = mobile->events()](std::stop_token stop) mutable {
        while (const auto event = events.next(stop)) {
            const auto feedEvent = DeviceFeedEvent::from(DeviceFeedKind::mobile, *event);
            publish(feedEvent);
            // Only found and lost reach the phones' status lines; a changed event is published and
            // nothing more.
            if (feedEvent.event == DeviceEventKind::found) phones.found(feedEvent.device().id);
            if (feedEvent.event == DeviceEventKind::lost) phones.lost(feedEvent.device().id);
        }
    });
    // Activation and the reading of its result share one main-queue block; phones.start() then
    // runs on the calling thread with that result.
    phones.start(platform::dispatch::waitOnMain([this] {
        mobile->activate(WexIMDClient::MobileDevicesControllerConfiguration::defaultValue());
        return mobile->activated();
    }));
}

void DeviceFeedsHost::Services::startAccessories() {
    // The three handlers are set before accessoryStatus receives the callback that starts the
    // client, so its first devices are not missed. They hold a bare this, so the client must be
    // stopped before Services goes, which endDeliveries() does.
    accessories->setDeviceFound([this](const auto& device) {
        publish({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::found, .devices = {device}});
    });
    accessories->setDeviceChanged([this](const auto& previous, const auto& device) {
        // A change carries two devices, the previous one first; found and lost carry one.
        publish({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::changed, .devices = {previous, device}});
    });
    accessories->setDeviceLost([this](const auto& device) {
        publish({.feed = DeviceFeedKind::accessory, .event = DeviceEventKind::lost, .devices = {device}});
    });
    // The classic service is started by the session bus on the first request.
    accessoryStatus.start([weak = std::weak_ptr(accessories)] {
        // Held weakly so that the callback does not keep the client alive after stop() has reset
        // it; a call after that does nothing.
        if (const auto client = weak.lock()) client->start();
    });
}

void DeviceFeedsHost::Services::endDeliveries() {
    // Goes first because its callback can start the accessory client, which is stopped further
    // down.
    accessoryStatus.stop();
    phones.stop();
    // A publish() after this still updates the live devices store and reaches print, but finds no
    // server to push through.
    service->invalidate();
    // All threads are asked before clear() joins them one by one, so they wind down side by side.
    // The replay's player waits on the main queue, so joining it from that queue could block both
    // for good.
    for (auto& thread : threads) thread.request_stop();
    threads.clear();
    platform::dispatch::waitOnMain([this] {
        // The observation ends before the feed stops, so events sent while stopping are not
        // published.
        headsetEvents.cancel();
        if (headsets) headsets->stop();
        accessories->stop();
        mobile->invalidate();
    });
    // The LE road's bus thread: what the feed's scan tasks still hold hears nothing more.
    if (bluez) bluez->close();
    // What the feeds and the controller posted before they stopped.
    platform::dispatch::waitOnMain([] {});
}

// liveDevices_ is declared above services_ in the class, so it already exists when it is passed on
// here.
DeviceFeedsHost::DeviceFeedsHost(const ProcessStores& stores, Options options)
    : services_(std::make_unique<Services>(stores, std::move(options), liveDevices_)) {}

// The result is lost here, so an owner that must know whether the controller ended calls stop()
// itself beforehand.
DeviceFeedsHost::~DeviceFeedsHost() { (void)stop(); }

void DeviceFeedsHost::start() {
    // If this throws, no source has been started. start() uses services_ unchecked, so it must not
    // follow stop().
    services_->service->resume();
    services_->startHeadsets();
    services_->startMobileDevices();
    services_->startAccessories();
}

std::shared_ptr<WexClassic::BluetoothClassicClient> DeviceFeedsHost::classicClient() const {
    return services_ ? services_->classic : nullptr;
}

std::weak_ptr<WexIMDClient::MobileDevicesController> DeviceFeedsHost::mobileDevicesController() const {
    if (!services_) return {};
    return services_->controller.object;
}

std::pair<platform::xpc::XPCEndpoint, WexBase::Cancellable> DeviceFeedsHost::exportObject(
    std::shared_ptr<platform::xpc::XPCExportedObject> object) {
    if (!services_) throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalid, "The feeds have stopped.");
    return services_->service->exportObject(std::move(object));
}

void DeviceFeedsHost::emitSignal(const std::string& member) {
    if (!services_) throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalid, "The feeds have stopped.");
    services_->service->emitSignal(member);
}

std::vector<platform::xpc::XPCRemoteObject> DeviceFeedsHost::clients() const {
    if (!services_) throw platform::xpc::XPCError(platform::xpc::XPCError::Code::invalid, "The feeds have stopped.");
    return services_->service->clients();
}

bool DeviceFeedsHost::stop() {
    // Also null after a stop() that returned false, so only the first call's result tells how the
    // controller ended.
    if (!services_) return true;
    auto& services = *services_;
    services.endDeliveries();
    // The feeds end on the main queue, where their handlers run.
    platform::dispatch::waitOnMain([&services] {
        services.accessories.reset();
        services.mobile.reset();
        services.headsets.reset();
    });
    // Lets the main queue run what the feeds posted while they were being destroyed, before the
    // objects below go.
    platform::dispatch::waitOnMain([] {});
    services.replay.reset();
    services.bluez.reset();
    // The service's closures hold strong references to the controller, so it has to go before the
    // wait below, which would otherwise run to its bound.
    services.service.reset();
    const bool controllerEnded = services.controller.releaseAndWait(kControllerEndBound);
    if (!controllerEnded) {
        std::fputs("the mobile devices controller was still held after its end\n", stderr);
        // Its holder may still reach what comes before it: those stay too.
        (void)services_.release();
        // release() gives up ownership without destroying, so the rest of Services lives on until
        // the process ends, while the host itself behaves as stopped.
        return false;
    }
    services_.reset();
    return true;
}

} // namespace WexCore
