/*
 * Starts the audio router and keeps its model of routes current. Activation populates the routes,
 * subscribes to the audio layer's notifications, checks for changes missed in between, and last
 * turns on the volume observers. Notifications don't touch the model directly: their callbacks
 * yield entries to a private stream, which a consumer loop on its own queue reads. Route and
 * address changes feed a debounced subject that rebuilds the volume observers on the main queue.
 * Callbacks that outlive a call hold the router weakly, so it must be owned by a shared_ptr.
 */
#include "audio/Router/AudioRouter.hpp"

#include "audio/AdaptiveVolume/AdaptiveVolumeController.hpp"
#include "audio/AudioVolumeObserver.hpp"
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/CoreAudioHub.hpp"
#include "audio/DiskLogAudio.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include <fmt/format.h>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

namespace WexAudio {

using namespace routerdetail;
using platform::dispatch::mainQueue;

std::shared_ptr<AudioRouter> AudioRouter::make(Options options) {
    // The centre and the event queue aren't checked, because the constructor has defaults for
    // both.
    if (!options.hub || !options.audioHAL || !options.system || !options.silencePlayer || !options.adaptiveVolume ||
        !options.codecNames) {
        throw std::invalid_argument("AudioRouter needs its hub, plug-in client, audio system, silence player, "
                                    "Adaptive Volume controller and codec names");
    }
    // The constructor is private, so std::make_shared can't reach it. The shared_ptr must exist
    // before activate(), whose callbacks rely on weak_from_this().
    return std::shared_ptr<AudioRouter>(new AudioRouter(std::move(options)));
}

AudioRouter::AudioRouter(Options options)
    : ca_(std::move(options.hub)),
      audioHAL_(std::move(options.audioHAL)),
      silencePlayer_(std::move(options.silencePlayer)),
      adaptiveVolume_(std::move(options.adaptiveVolume)),
      codecNames_(std::move(options.codecNames)),
      center_(options.center ? *options.center : platform::dispatch::NotificationCenter::defaultCenter()),
      system_(std::move(options.system)),
      eventQueue_(options.eventQueue.value_or(WexFoundation::QueuePresets::deviceEvents())),
      diskLogger_(DiskLog::audio().prefixed("Router")),
      optionsLogger_(DiskLog::audio().prefixed("Options")),
      logger_(kWexAudioSubsystemName(), "AudioRouter"),
      population_([this] { populateRoutesOnce(); }) {
    // Only the stream's two ends are made here. Subscriptions wait for activate(), since
    // weak_from_this() gives an empty pointer while the constructor runs.
    auto [stream, feed] = WexFoundation::AsyncStream<NotificationEvent>::make();
    notificationStream_ = std::make_shared<WexFoundation::AsyncStream<NotificationEvent>>(std::move(stream));
    notificationContinuation_.emplace(std::move(feed));
}

AudioRouter::~AudioRouter() = default;

// Null until setListeningModeController() has stored one.
std::shared_ptr<WexFoundation::DeviceListeningModeController> AudioRouter::listeningModeController() const {
    return listeningModeController_.value();
}

void AudioRouter::setListeningModeController(std::shared_ptr<WexFoundation::DeviceListeningModeController> controller) {
    listeningModeController_.setValue(std::move(controller));
}

void AudioRouter::activate() {
    // exchange() returns the old value, so of several threads calling at once exactly one goes on
    // to start the task.
    if (activated_.exchange(true)) return;
    audioHAL_->activate();
    adaptiveVolume_->activate();
    // The task is kept by the router, so it holds the router weakly.
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    activation_.setValue(WexFoundation::Task<void>::start([weak] {
        if (auto router = weak.lock()) router->_activate();
    }));
}

// Runs on the activation task, off the main queue, because its steps block on main-queue work. The
// order matters: the routes are stored before makeSubscriptions(), whose route sinks receive the
// current value as soon as they are made.
void AudioRouter::_activate() {
    populateRoutes();
    waitOnMain([this] { makeSubscriptions(); });
    catchUpWithUnheardChanges();
    // Read again although the population has read it already: a Spatial Audio change before the
    // subscriptions existed was not heard, and catchUpWithUnheardChanges() compares only devices
    // and defaults.
    const auto [settings, state] = fetchSpatialAudioInfo();
    applySpatialAudioInfo(settings, state);
    waitOnMain([this] { subscribeVolumeObserverConfiguration(); });
}

// A device or default device that changed after the population read it and
// before the subscriptions were made was announced to none of the router's
// observers: when the system no longer has what the population stored, the
// routes are populated again, as for a device-list change.
void AudioRouter::catchUpWithUnheardChanges() {
    using Key = std::pair<ObjectID, AudioRoute::Scope>;
    // A device with both directions gives two keys. With stored {(41, output)} and present {(41,
    // output), (41, input)} the sets differ, so a population is requested even though no device
    // was added.
    std::set<Key> stored;
    std::optional<ObjectID> storedOutput;
    std::optional<ObjectID> storedInput;
    // Published fields are written only on the main queue, so reading all three in one block there
    // gives a consistent picture. The block is waited for, which keeps the captured references
    // valid.
    waitOnMain([&] {
        for (const auto& route : availableRoutes_.value()) stored.emplace(route.id, route.scope);
        if (const auto& route = currentOutputRoute_.value()) storedOutput = route->id;
        if (const auto& route = currentInputRoute_.value()) storedInput = route->id;
    });
    std::set<Key> present;
    for (const auto& device : ca_->allOutputDevices()) present.emplace(device->id(), AudioRoute::Scope::output);
    for (const auto& device : ca_->allInputDevices()) present.emplace(device->id(), AudioRoute::Scope::input);
    const auto idOf = [](const std::shared_ptr<AudioDevice>& device) {
        return device ? std::optional<ObjectID>(device->id()) : std::nullopt;
    };
    // An absent default compares as nullopt, so a default that appeared or vanished counts as a
    // change, just like one replaced by another device.
    if (stored != present || storedOutput != idOf(ca_->defaultOutputDevice()) ||
        storedInput != idOf(ca_->defaultInputDevice())) {
        requestPopulation();
    }
}

void AudioRouter::makeSubscriptions() {
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    std::vector<WexBase::Cancellable> tokens;

    // The consumer gets the stream itself and only a weak router, so waiting for the next entry
    // doesn't keep the router alive.
    notificationConsumer_.async(
        [weak, stream = notificationStream_] { consumeNotificationEvents(weak, stream); });

    using Kind = NotificationEvent::Kind;
    struct Source {
        const std::string& name;
        Kind kind;
        const char* line;
    };
    // A null line marks the kinds that carry a device. The other three are logged and passed on
    // without one, so a new row must set its line accordingly.
    const Source sources[] = {
        {CoreAudioHub::deviceListChanged, Kind::deviceListChanged, "Received audio device list changed notification"},
        {CoreAudioHub::defaultOutputDeviceChanged, Kind::defaultOutputDeviceChanged, "Received output device changed notification"},
        {CoreAudioHub::defaultInputDeviceChanged, Kind::defaultInputDeviceChanged, "Received input device changed notification"},
        {CoreAudioHub::deviceVolumeDidChange, Kind::deviceVolumeDidChange, nullptr},
        {CoreAudioHub::deviceMuteDidChange, Kind::deviceMuteDidChange, nullptr},
        {CoreAudioHub::CoreAudioListeningModeChanged, Kind::deviceListeningModeChanged, nullptr},
        {CoreAudioHub::CoreAudioAdaptiveVolumeEnabledChanged, Kind::deviceAdaptiveVolumeEnabledChanged, nullptr},
    };
    for (const auto& source : sources) {
        const bool needsDevice = source.line == nullptr;
        tokens.push_back(center_.addObserver(
            source.name, nullptr, mainQueue(),
            [weak, kind = source.kind, line = source.line, needsDevice](const platform::dispatch::Notification& note) {
                auto router = weak.lock();
                if (!router) return;
                std::shared_ptr<AudioDevice> device;
                if (needsDevice) {
                    // The pointer form of any_cast gives null for another payload type instead of
                    // throwing. The payload must be exactly a shared_ptr<AudioDevice>; a note with
                    // anything else, or with a null device, is dropped.
                    const auto* object = std::any_cast<std::shared_ptr<AudioDevice>>(&note.object);
                    if (object == nullptr || !*object) return;
                    device = *object;
                } else {
                    router->logger_.debug(line);
                }
                router->yieldNotification({kind, std::move(device)});
            }));
    }

    // Spatial Audio changes come in bursts: at most one per 0.25 s, the latest kept.
    WexFoundation::Subject<platform::dispatch::Notification> spatialNotes;
    // No queue is named here; the throttle below brings delivery to the main queue.
    tokens.push_back(center_.addObserver(CoreAudioHub::spatialAudioStateChanged, nullptr, std::nullopt,
                                         [spatialNotes](const platform::dispatch::Notification& note) {
                                             spatialNotes.send(note);
                                         }));
    tokens.push_back(WexFoundation::throttleLatest(spatialNotes.publisher(), std::chrono::milliseconds(250), mainQueue())
                         .sink([weak](const platform::dispatch::Notification& note) {
                             auto router = weak.lock();
                             if (!router) return;
                             const auto* object = std::any_cast<std::shared_ptr<AudioDevice>>(&note.object);
                             if (object == nullptr || !*object) return;
                             router->yieldNotification({Kind::spatialAudioStateChanged, *object});
                         }));

    // A sink also delivers the current value, so the routes stored by the population are handled
    // now and not only at the next change.
    tokens.push_back(currentOutputRoute_.sink([weak](const std::optional<AudioRoute>& route) {
        if (auto router = weak.lock()) router->handleRouteAddress(AudioRoute::Scope::output, route);
    }));
    tokens.push_back(currentInputRoute_.sink([weak](const std::optional<AudioRoute>& route) {
        if (auto router = weak.lock()) router->handleRouteAddress(AudioRoute::Scope::input, route);
    }));
    for (const auto* address : {&currentOutputRouteAddress_, &currentInputRouteAddress_}) {
        tokens.push_back(address->sink([weak](const std::optional<WexBase::Data>&) {
            if (auto router = weak.lock()) router->configureVolumeObserversSubject_.send(true);
        }));
    }
    // The tokens are kept with the router.
    cancellables_.withLock([&](auto& all) {
        for (auto& token : tokens) all.push_back(std::move(token));
    });
}

void AudioRouter::subscribeVolumeObserverConfiguration() {
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    // The 200 ms start again with each send. Sends at 0, 50 and 120 ms lead to one configuration
    // at about 320 ms, so a device switch that changes several fields rebuilds the observers once.
    auto token = WexFoundation::debounce(configureVolumeObserversSubject_.publisher(), std::chrono::milliseconds(200),
                                         mainQueue())
                     .sink([weak](const bool&) {
                         // Delivered on the main queue already.
                         if (auto router = weak.lock()) router->configureVolumeObservers();
                     });
    cancellables_.withLock([&](auto& all) { all.push_back(std::move(token)); });
    // Sends made during start-up came before this subscription, so one more is needed to create
    // the first observers.
    configureVolumeObserversSubject_.send(true);
}

void AudioRouter::configureVolumeObservers() {
    // Counts one per pair, including runs where a direction has no default device.
    ++volumeObserverCreations_;
    createOutputVolumeObserver();
    createInputVolumeObserver();
}

void AudioRouter::createOutputVolumeObserver() { createVolumeObserver(AudioRoute::Scope::output); }

void AudioRouter::createInputVolumeObserver() { createVolumeObserver(AudioRoute::Scope::input); }

// Observes the default device of the direction; without one the old observer goes.
void AudioRouter::createVolumeObserver(AudioRoute::Scope direction) {
    const bool output = direction == AudioRoute::Scope::output;
    // A reference to the member, so the reset and the assignment below act on the router's own
    // pointer. Both pointers belong to the main queue, hence no lock.
    auto& observer = output ? outputVolumeObserver_ : inputVolumeObserver_;
    const auto device = output ? ca_->defaultOutputDevice() : ca_->defaultInputDevice();
    if (!device) {
        observer.reset();
        return;
    }
    logger_.debug(fmt::format("Creating {} volume observer for {}", output ? "output" : "input", displayName(*device)));
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    // The old observer lives until the new one is stored.
    observer = AudioVolumeObserver::make(
        device->id(), output ? Scope::output : Scope::input,
        [weak, direction](ObjectID id, float volume, bool muted, bool initial) {
            // The router owns the observer, so a strong capture would form a cycle. The captured
            // direction sends the report to the matching side.
            if (auto router = weak.lock()) router->reportParameters(direction, {id, volume, muted, initial});
        },
        {.system = system_, .readQueue = std::nullopt});
}

bool AudioRouter::hasVolumeObserversForTesting() const {
    return waitOnMain([this] { return outputVolumeObserver_ != nullptr || inputVolumeObserver_ != nullptr; });
}

std::uint64_t AudioRouter::volumeObserverCreationsForTesting() const { return volumeObserverCreations_.load(); }

// Goes through the CoalescedRun, which calls populateRoutesOnce(); calling that directly would
// lose the merging of overlapping requests.
void AudioRouter::populateRoutes() { population_.run(); }

void AudioRouter::populateRoutesOnce() {
    logger_.debug("populateRoutes()");
    const auto [settings, state] = fetchSpatialAudioInfo();
    applySpatialAudioInfo(settings, state);

    std::vector<AudioRoute> inputs;
    for (const auto& device : ca_->allInputDevices()) inputs.emplace_back(device, AudioRoute::Scope::input);
    std::vector<AudioRoute> routes;
    for (const auto& device : ca_->allOutputDevices()) routes.emplace_back(device, AudioRoute::Scope::output);
    // Outputs come first although inputs were read first: two outputs and one input give output,
    // output, input.
    routes.insert(routes.end(), inputs.begin(), inputs.end());
    waitOnMain([&] { setAvailableRoutes(std::move(routes)); });

    // The current routes are updated after the available ones are in place, and the observers are
    // asked for last.
    updateCurrentOutputRoute();
    updateCurrentInputRoute();
    waitOnMain([this] { configureVolumeObserversSubject_.send(true); });
}

void AudioRouter::waitUntilIdleForTesting() {
    if (auto activation = activation_.value()) activation->value();
    const auto drain = [](const platform::dispatch::DispatchQueue& queue) { queue.sync([] {}); };
    // Work done late in a round can queue more on a queue drained earlier, so the whole pass is
    // repeated. Within a round the order follows a change: main-queue callbacks, consumer, update
    // queues, publishing on the main queue, then event delivery.
    for (int round = 0; round < 3; ++round) {
        drain(mainQueue());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The consumer's queue is occupied by its loop and can't be drained, so the counters of
        // yielded and dispatched entries are compared instead. The deadline limits this wait to 10
        // s a round, after which the pass goes on without an error.
        while (notificationsDispatched_.load() < notificationsYielded_.load() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        drain(populationRequests_);
        drain(outputUpdates_);
        drain(inputUpdates_);
        drain(spatialAudioUpdates_);
        drain(mainQueue());
        drain(eventQueue_);
    }
}

} // namespace WexAudio
