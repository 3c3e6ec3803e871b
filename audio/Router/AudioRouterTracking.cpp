// Current-route tracking: the notification pipeline, the two current-route
// updates, route addresses, continuous parameters and event delivery.
#include "audio/BTAudioHAL/BTAudioHALClient.hpp"
#include "audio/CoreAudioHub.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "audio/Router/AudioRouterSupport.hpp"
#include <fmt/format.h>

namespace WexAudio {

using namespace routerdetail;
using platform::dispatch::mainQueue;

// Counted before the yield, so the consumer can't count an event as dispatched before it counts as
// yielded. An event the stream doesn't take is counted as dispatched at once, since no consumer
// will do so; otherwise the two counters would never meet again.
void AudioRouter::yieldNotification(NotificationEvent event) {
    ++notificationsYielded_;
    if (notificationContinuation_->yield(std::move(event)) != WexFoundation::YieldResult::enqueued) ++notificationsDispatched_;
}

void AudioRouter::consumeNotificationEvents(std::weak_ptr<AudioRouter> weak,
                                            std::shared_ptr<WexFoundation::AsyncStream<NotificationEvent>> stream) {
    // Ends when the router goes: its feed finishes the stream.
    while (auto event = stream->next()) {
        // The strong reference lasts for one event. While next() waits, this loop holds nothing
        // that keeps the router alive, so the router can go and thereby end the stream.
        auto router = weak.lock();
        if (!router) return;
        router->handleNotificationEvent(*event);
        ++router->notificationsDispatched_;
    }
}

// Hands each event to the queue of what it changes and returns at once:
// updates of one direction run in arrival order, population requests coalesce.
void AudioRouter::handleNotificationEvent(const NotificationEvent& event) {
    // The queued blocks hold the router weakly, so work still waiting when it goes does nothing
    // instead of prolonging its life.
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    using Kind = NotificationEvent::Kind;
    switch (event.kind) {
    case Kind::deviceVolumeDidChange:
    case Kind::deviceMuteDidChange:
    case Kind::deviceListeningModeChanged:
    case Kind::deviceAdaptiveVolumeEnabledChanged:
        // The event names a device but no direction, and one device may serve both. Each queue
        // therefore checks its own current route and ignores the event if the device isn't in use
        // there.
        outputUpdates_.async([weak, device = event.device] {
            if (auto router = weak.lock()) router->refreshRouteIfCurrent(AudioRoute::Scope::output, device);
        });
        inputUpdates_.async([weak, device = event.device] {
            if (auto router = weak.lock()) router->refreshRouteIfCurrent(AudioRoute::Scope::input, device);
        });
        break;
    case Kind::spatialAudioStateChanged:
        spatialAudioUpdates_.async([weak] {
            if (auto router = weak.lock()) {
                const auto [settings, state] = router->fetchSpatialAudioInfo();
                router->applySpatialAudioInfo(settings, state);
            }
        });
        break;
    case Kind::deviceListChanged:
        requestPopulation();
        break;
    case Kind::defaultOutputDeviceChanged:
        outputUpdates_.async([weak] {
            if (auto router = weak.lock()) router->updateCurrentOutputRouteNow();
        });
        break;
    case Kind::defaultInputDeviceChanged:
        inputUpdates_.async([weak] {
            if (auto router = weak.lock()) router->updateCurrentInputRouteNow();
        });
        break;
    }
}

void AudioRouter::requestPopulation() {
    // One waiting request covers every change that arrives before it starts.
    if (populationQueued_.exchange(true)) return;
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    populationRequests_.async([weak] {
        if (auto router = weak.lock()) {
            // Cleared before populating, so that a change arriving during the run queues another
            // one. Three changes before the start share one run, and a fourth during it causes a
            // second. Clearing the flag afterwards would lose that fourth change.
            router->populationQueued_.store(false);
            router->populateRoutes();
        }
    });
}

// A sync onto the queue already running this code would deadlock, and refreshRouteIfCurrent() does
// arrive here on that queue, so such calls run directly. Don't call this on the main queue: the
// update itself waits for main.
void AudioRouter::updateCurrentOutputRoute() {
    if (outputUpdates_.isCurrent()) return updateCurrentOutputRouteNow();
    outputUpdates_.sync([this] { updateCurrentOutputRouteNow(); });
}

void AudioRouter::updateCurrentInputRoute() {
    if (inputUpdates_.isCurrent()) return updateCurrentInputRouteNow();
    inputUpdates_.sync([this] { updateCurrentInputRouteNow(); });
}

void AudioRouter::updateCurrentOutputRouteNow() {
    // Read before publishing, because the field is overwritten below and the event needs the old
    // route. Updates of this direction run one after another on outputUpdates_, so none slips in
    // between the read and the publish.
    const auto previous = waitOnMain([this] { return currentOutputRoute_.value(); });
    diskLogger_.log("Update output route with previous route " + routeText(previous));
    if (const auto device = ca_->defaultOutputDevice()) {
        AudioRoute snapshot(device, AudioRoute::Scope::output);
        // Compares the whole route through its equality, not just the id. A snapshot that differs
        // while the device stays the same is still published, but emitRouteChange() then sends no
        // event for it.
        if (previous && *previous == snapshot) return;
        waitOnMain([&] { publish(currentOutputRoute_, snapshot); });
        diskLogger_.log("Output route changed: " + routeText(previous) + " -> " + snapshot.description());
    } else {
        waitOnMain([&] { publish(currentOutputRoute_, std::nullopt); });
        diskLogger_.log("Output route changed: " + routeText(previous) + " -> ?");
    }
    emitRouteChange(AudioRoute::Scope::output, previous);
}

// Follows the same steps as the output update, on inputUpdates_. An unchanged device returns
// before publishing, so the published input route keeps the snapshot taken when that device became
// current.
void AudioRouter::updateCurrentInputRouteNow() {
    const auto previous = waitOnMain([this] { return currentInputRoute_.value(); });
    diskLogger_.log("Update INPUT route with previous route " + routeText(previous));
    if (const auto device = ca_->defaultInputDevice()) {
        // The input route is compared by identity only.
        if (previous && previous->id == device->id()) return;
        AudioRoute route(device, AudioRoute::Scope::input);
        waitOnMain([&] { publish(currentInputRoute_, route); });
        diskLogger_.log("INPUT route changed: " + routeText(previous) + " -> " + route.description());
    } else {
        diskLogger_.log("INPUT route changed: " + routeText(previous) + " -> ?");
        waitOnMain([&] { publish(currentInputRoute_, std::nullopt); });
    }
    emitRouteChange(AudioRoute::Scope::input, previous);
}

// Reads the current route back from the published field and reports it only if the device differs.
// From id 41 to 41 sends nothing, from 41 to none sends an event with an empty current route, and
// none to none sends nothing.
void AudioRouter::emitRouteChange(AudioRoute::Scope scope, const std::optional<AudioRoute>& previousRoute) {
    waitOnMain([&] {
        auto current = scope == AudioRoute::Scope::output ? currentOutputRoute_.value() : currentInputRoute_.value();
        if (!previousRoute && !current) return;
        if (previousRoute && current && previousRoute->id == current->id) return;
        // Enqueued on the main queue, so events leave in the order the routes were published.
        enqueue(Event{Event::RouteChanged{scope, previousRoute, std::move(current)}});
    });
}

void AudioRouter::refreshRouteIfCurrent(AudioRoute::Scope scope, const std::shared_ptr<AudioDevice>& device) {
    const bool output = scope == AudioRoute::Scope::output;
    const auto current = waitOnMain([&] { return output ? currentOutputRoute_.value() : currentInputRoute_.value(); });
    // Compared by id, so a different object for the same device still matches.
    if (!current || current->id != device->id()) return;
    if (output) {
        updateCurrentOutputRoute();
    } else {
        updateCurrentInputRoute();
    }
}

// Unlike the notification path, this blocks until both directions are done, as each update is run
// synchronously on its own queue. It must not be called on the main queue, which both steps wait
// for.
void AudioRouter::handleRoutePropertiesChanged(const std::shared_ptr<AudioDevice>& device) {
    refreshRouteIfCurrent(AudioRoute::Scope::output, device);
    refreshRouteIfCurrent(AudioRoute::Scope::input, device);
}

void AudioRouter::handleRouteAddress(AudioRoute::Scope scope, const std::optional<AudioRoute>& route) {
    const std::optional<WexBase::Data> address = route ? route->address : std::nullopt;
    auto& field = scope == AudioRoute::Scope::output ? currentOutputRouteAddress_ : currentInputRouteAddress_;
    // Must run on the main queue, as publish() below asserts. Returning on an unchanged address
    // also keeps the ping to one per change, however often the same route is reported.
    if (address == field.value()) return;
    // Only an output that has an address is pinged. The task takes its own copies of the client
    // and the address, so it doesn't depend on the router still being there.
    if (scope == AudioRoute::Scope::output && address) {
        // Nobody waits for the ping; its failures are the client's to log.
        WexFoundation::Task<void>::start([hal = audioHAL_, bluetoothAddress = WexFoundation::WCBluetoothAddress(*address)] {
            hal->ping(bluetoothAddress, BTAudioHALClient::ConnectionType::A2DP);
        });
    }
    publish(field, address);
}

void AudioRouter::reportParameters(AudioRoute::Scope scope, IOParameters parameters) {
    const bool output = scope == AudioRoute::Scope::output;
    publish(output ? continuousOutputParameters_ : continuousInputParameters_, parameters);
    // The parameters are published even without a current route, but the event needs a route to
    // name and is then left out. The field can be read directly because publish() has already
    // required the main queue.
    if (auto route = output ? currentOutputRoute_.value() : currentInputRoute_.value()) {
        enqueue(Event{Event::ParametersChanged{scope, std::move(*route), parameters}});
    }
}

void AudioRouter::setAvailableRoutes(std::vector<AudioRoute> routes) {
    // The text is built first, because the routes are moved into the published field below.
    std::string texts;
    for (const auto& route : routes) texts += (texts.empty() ? "" : ", ") + route.description();
    publish(availableRoutes_, std::move(routes));
    logger_.debug("Available audio routes: " + texts);
}

WexFoundation::AsyncStream<AudioRouter::Event> AudioRouter::events() {
    auto made = WexFoundation::AsyncStream<Event>::make();
    auto& feed = made.second;
    // The key by which the termination handler finds this subscriber's own feed among the others.
    const WexBase::UUID id;
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    feed.onTermination([weak, id] {
        if (auto router = weak.lock()) {
            // Taken out under the lock, released after it.
            std::optional<WexFoundation::AsyncStream<Event>::Feed> removed;
            router->streamContinuations_.withLock([&](auto& feeds) {
                if (auto found = feeds.find(id); found != feeds.end()) {
                    removed.emplace(std::move(found->second));
                    feeds.erase(found);
                }
            });
        }
    });
    streamContinuations_.withLock([&](auto& feeds) { feeds.emplace(id, feed); });
    return std::move(made.first);
}

std::size_t AudioRouter::subscriberCountForTesting() const {
    return streamContinuations_.withLock([](auto& feeds) { return feeds.size(); });
}

// Returns without waiting for subscribers; delivery happens on eventQueue_. Events still queued
// when the router goes are dropped.
void AudioRouter::enqueue(Event event) {
    std::weak_ptr<AudioRouter> weak = weak_from_this();
    eventQueue_.async([weak, event = std::move(event)] {
        if (auto router = weak.lock()) router->send(event);
    });
}

void AudioRouter::send(Event event) {
    // Works on a copy, so no lock is held while yielding and a termination handler can take it to
    // remove its feed. A feed removed after the copy was made may still be handed this event.
    const auto feeds = streamContinuations_.value();
    for (const auto& [id, feed] : feeds) (void)feed.yield(event);
}

} // namespace WexAudio
