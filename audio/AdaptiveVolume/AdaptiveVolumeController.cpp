/*
 * Funnels three streams, the headset's maps, the router's output route and its output volume, into
 * published values, and withholds from the display the volume changes that arrive during an
 * adjustment. Maps and volume cross the serial queue before their step runs on the main queue.
 * mapStep raises the in-progress flag and arms a timer that lowers it, routeStep clears both flag
 * and map when the output changes, and displayStep reads the flag to decide whether a volume goes
 * out. activate() makes the connections, and the controller keeps their tokens.
 */
#include "audio/AdaptiveVolume/AdaptiveVolumeController.hpp"

#include "audio/AdaptiveVolume/ZorPodsAdaptiveVolumeClient.hpp"
#include "audio/DiskLogAudio.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include <fmt/format.h>
#include <stdexcept>

namespace WexAudio {

using platform::dispatch::mainQueue;

namespace {

// "73-Output": a route's device and direction.
std::optional<std::string> routeKey(const std::optional<AudioRoute>& route) {
    return route ? std::optional(route->uniqueID()) : std::nullopt;
}

} // namespace

// The logger is allocated once and never freed, so references to it stay valid even during static
// destruction at exit.
const WexFoundation::DiskLog& AdaptiveVolumeController::diskLog() {
    static const auto* logger = new WexFoundation::DiskLog(DiskLog::audio().prefixed("🎛️ AdaptiveVolume"));
    return *logger;
}

// Only the presence of the router function is tested here; the function itself is first called in
// activate().
std::shared_ptr<AdaptiveVolumeController> AdaptiveVolumeController::make(Options options) {
    if (!options.router || !options.audioHAL) {
        throw std::invalid_argument("AdaptiveVolumeController needs the router and the plug-in client");
    }
    return std::shared_ptr<AdaptiveVolumeController>(new AdaptiveVolumeController(std::move(options)));
}

// serialQueue_ is built from options_, so options_ has to stay declared before it in the class.
AdaptiveVolumeController::AdaptiveVolumeController(Options options)
    : options_(std::move(options)),
      serialQueue_(options_.serialQueue ? *options_.serialQueue
                                        : platform::dispatch::DispatchQueue(
                                              "AdaptiveVolume",
                                              {.qualityOfService = platform::dispatch::QualityOfService::userInitiated})) {}

void AdaptiveVolumeController::keep(WexBase::Cancellable token) { cancellables_.push_back(std::move(token)); }

void AdaptiveVolumeController::activate() {
    const auto router = options_.router();
    // The controller owns the tokens of these subscriptions, so a callback holding it strongly
    // would keep it alive forever.
    std::weak_ptr<AdaptiveVolumeController> weak = weak_from_this();
    // Wraps a member function as a subscriber: the value is copied into the main-queue task
    // because the reference ends with the delivery.
    const auto toMain = [weak](auto step) {
        return [weak, step](const auto& value) {
            mainQueue().async([weak, step, value] {
                if (auto self = weak.lock()) ((*self).*step)(value);
            });
        };
    };
    const auto subscribe = [&] {
        client_ = std::make_shared<ZorPodsAdaptiveVolumeClient>(options_.audioHAL);
        client_->activate();
        keep(WexFoundation::receiveOn(client_->adaptiveVolumeMap().publisher(), serialQueue_)
                 .sink(toMain(&AdaptiveVolumeController::mapStep)));
        // Connected before the router feeds outputRoute_ below, so that routeStep also handles the
        // first route.
        keep(outputRoute_.sink([weak](const std::optional<AudioRoute>& route) {
            if (auto self = weak.lock()) self->routeStep(route);
        }));
        keep(router->currentOutputRoute().sink([weak](const std::optional<AudioRoute>& route) {
            if (auto self = weak.lock()) self->outputRoute_.set(route);
        }));
        keep(WexFoundation::receiveOn(router->continuousOutputParameters().publisher(), serialQueue_)
                 .sink([weak](const IOParameters& parameters) {
                     mainQueue().async([weak, parameters] {
                         if (auto self = weak.lock()) self->currentOutputParams_.set(parameters);
                     });
                 }));
        // A volume that displayStep ignores still counts as the previous value here, so an equal
        // one following it is not passed on.
        keep(WexFoundation::removeDuplicates(
                 WexFoundation::receiveOn(currentOutputParams_.publisher(), serialQueue_))
                 .sink(toMain(&AdaptiveVolumeController::displayStep)));
    };
    // The values belong to the main queue, the first deliveries included.
    platform::dispatch::waitOnMain(subscribe, platform::dispatch::WhenOnMain::runInline);
}

void AdaptiveVolumeController::setInProgress(bool inProgress) {
    if (inProgress_.value() != inProgress) {
        diskLog().log(inProgress ? "👂 Adaptive Volume adjustment started ---" : "👂 Adaptive Volume adjustment ended ---");
    }
    inProgress_.set(inProgress);
}

void AdaptiveVolumeController::mapStep(const std::optional<AdaptiveVolumeMap>& map) {
    // Each map restarts the wait: with maps at 0.0 s and 1.5 s, the reset due at 2.0 s is
    // cancelled and the flag falls at 3.5 s.
    if (resetInProgressWorkItem_) resetInProgressWorkItem_->cancel();
    if (map) {
        setInProgress(true);
        std::weak_ptr<AdaptiveVolumeController> weak = weak_from_this();
        platform::dispatch::WorkItem item([weak] {
            auto self = weak.lock();
            if (self && self->resetInProgressWorkItem_ && !self->resetInProgressWorkItem_->isCancelled()) {
                self->setInProgress(false);
            }
        });
        resetInProgressWorkItem_ = item;
        mainQueue().asyncAfter(debounceInterval, item);
    }
    adaptiveVolumeMap_.set(map);
}

// Runs as outputRoute_ announces the new route, so value() is still the previous one.
void AdaptiveVolumeController::routeStep(const std::optional<AudioRoute>& route) {
    // Compares keys, not whole routes: going from "73-Output" to "80-Output" ends the adjustment,
    // while a changed setting on the same output keeps the map. A reset still pending merely sets
    // false again.
    if (routeKey(outputRoute_.value()) != routeKey(route)) {
        setInProgress(false);
        adaptiveVolumeMap_.set(std::nullopt);
    }
    if (route) {
        isAdaptiveVolumeEnabled_.set(route->isAdaptiveVolumeEnabled());
    } else {
        isAdaptiveVolumeEnabled_.set(false);
        // Needed when the previous route was also absent, as the keys are then equal and the block
        // above is skipped.
        setInProgress(false);
    }
}

void AdaptiveVolumeController::displayStep(const IOParameters& parameters) {
    // Both must hold: with the feature off, a volume change is shown even while a map's wait is
    // running.
    if (isAdaptiveVolumeEnabled_.value() && inProgress_.value()) {
        diskLog().log("Ignoring output volume change caused by Adaptive Volume");
        return;
    }
    outputParamsForHUD_.set(parameters);
    diskLog().log(fmt::format("Sending volume level: {:.2f}", parameters.volume));
}

} // namespace WexAudio
