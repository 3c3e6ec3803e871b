/*
 * Sits between the XPC clients and the now-playing controller. A client's request goes to the
 * controller, and the answer returns through the reply it came with. Events go the other way: the
 * first activate() installs callbacks that hop to the main queue and send to all clients. Info
 * changes take a detour through a subject and are batched, so they reach clients only if
 * startInfoCoalescing() has run. The mutex guards the server, the subscriptions and the activation
 * flag; it is not held while messages are sent or the controller is called.
 */
#include "services/playback-relay/PlaybackRelay.hpp"

#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <map>
#include <stdexcept>

namespace WexNowPlaying {

std::shared_ptr<PlaybackRelay> PlaybackRelay::make(Options options) {
    if (!options.controller || !options.authenticator)
        throw std::invalid_argument("PlaybackRelay needs its controller and authenticator");
    // The constructor is private, which rules out make_shared. A shared owner is required, because
    // the callbacks and the server get their pointer from weak_from_this().
    return std::shared_ptr<PlaybackRelay>(new PlaybackRelay(std::move(options)));
}

// Members are initialised in the order they are declared, so options_ has to stay ahead of
// mainQueue_ and controller_, which read from it.
PlaybackRelay::PlaybackRelay(Options options)
    : logger_(std::string(NowPlayingLogPrefix::service)),
      options_(std::move(options)),
      mainQueue_(options_.mainQueue ? *options_.mainQueue : platform::dispatch::mainQueue()),
      serviceQueue_("NowPlayingXPC", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}),
      controller_(options_.controller) {}

PlaybackRelay::~PlaybackRelay() { invalidate(); }

void PlaybackRelay::startInfoCoalescing() {
    WexBase::UnfairLockGuard lock(mutex_);
    // A second subscription would forward each batch twice.
    if (cancellables_) return;
    // If seven changes arrive at once, the first five close a batch immediately and the other two
    // follow when their 50 ms are over. The sink holds a weak pointer because the relay owns the
    // subscription; a strong one would keep the relay alive forever.
    cancellables_ = WexFoundation::collectByTimeOrCount(infoChangedSubject_.publisher(), kInfoCoalescingInterval,
                                                        kInfoCoalescingCount, mainQueue_)
                        .sink([weak = weak_from_this()](const std::vector<InfoChange>& batch) {
                            if (auto self = weak.lock()) self->forwardInfoChanges(batch);
                        });
}

platform::xpc::XPCServer& PlaybackRelay::server() {
    WexBase::UnfairLockGuard lock(mutex_);
    if (!xpc_) {
        auto object = std::make_shared<platform::xpc::XPCExportedObject>();
        // Weak for the same reason: the relay owns the server, which holds this object. The server
        // is made here and not in the constructor, where weak_from_this() would still be empty.
        configurePlaybackRelayInterface(*object, weak_from_this());
        xpc_ = std::make_unique<platform::xpc::XPCServer>(
            WexFoundation::XPCServiceID::nowPlaying(), std::move(object), options_.authenticator,
            platform::xpc::XPCServer::Options{.queue = serviceQueue_, .transport = options_.transport});
        if (options_.onInvalidated) xpc_->setInvalidationHandler(options_.onInvalidated);
    }
    return *xpc_;
}

void PlaybackRelay::resume() {
    auto& served = server();
    served.resume();
    if (!options_.onIdle) return;
    // Set up only after serving has begun, so a resume() that throws leaves no idle watch behind.
    auto observation = served.observeIdle(platform::xpc::kOnDemandServiceIdleTime, options_.onIdle);
    WexBase::UnfairLockGuard lock(mutex_);
    idleObservation_ = std::move(observation);
}

void PlaybackRelay::invalidate() {
    // Declared outside the locked block so that the server is shut down and destroyed after the
    // lock is released; a handler that calls back into the relay then finds it free. A repeated
    // call, such as the destructor's, finds no server and does nothing more.
    std::unique_ptr<platform::xpc::XPCServer> xpc;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        xpc = std::move(xpc_);
        cancellables_.reset();
        idleObservation_.cancel();
    }
    if (xpc) xpc->invalidate();
}

void PlaybackRelay::sendToClients(NowPlayingClientMessage message) {
    std::vector<platform::xpc::XPCRemoteObject> clients;
    {
        WexBase::UnfairLockGuard lock(mutex_);
        // Copies the list so that sending needs no lock. Before the server exists, or after
        // invalidate(), the list is empty and the message goes to nobody.
        if (xpc_) clients = xpc_->clients();
    }
    std::move(message).sendTo(clients);
}

void PlaybackRelay::installControllerCallbacks() {
    // The controller may keep these callbacks longer than the relay lives. Those that hop to the
    // main queue check twice, on arrival and again in the queued block, as the relay can go away
    // in between.
    const std::weak_ptr<PlaybackRelay> weak = weak_from_this();
    controller_->setAvailableOriginsChanged([weak](std::optional<std::vector<NowPlayingOriginData>> origins) {
        auto self = weak.lock();
        if (!self) return;
        // A missing list counts as 0 origins and is sent on as an empty list.
        const auto count = origins ? origins->size() : 0;
        self->logger_.log(fmt::format("Forwarding available origins changed with {} origins.", count));
        self->mainQueue_.async([weak, origins = origins.value_or(std::vector<NowPlayingOriginData>{})] {
            if (auto relay = weak.lock()) relay->sendToClients(NowPlayingClientMessage::availableOriginsChanged(origins));
        });
    });
    controller_->setActiveOriginChanged([weak](std::int64_t originID) {
        auto self = weak.lock();
        if (!self) return;
        self->logger_.log(fmt::format("Forwarding active origin changed with #{}.", originID));
        self->mainQueue_.async([weak, originID] {
            if (auto relay = weak.lock()) relay->sendToClients(NowPlayingClientMessage::activeOriginChanged(originID));
        });
    });
    controller_->setPlaybackStateChanged([weak](std::int64_t originID, MRPlaybackState state) {
        auto self = weak.lock();
        if (!self) return;
        self->mainQueue_.async([weak, originID, state] {
            if (auto relay = weak.lock()) {
                relay->sendToClients(NowPlayingClientMessage::playbackStateChanged(originID, state));
            }
        });
    });
    controller_->setOriginNowPlayingInfoChanged(
        [weak](NowPlayingOriginData origin, std::optional<WexBase::Value::Dictionary> info,
               std::optional<NowPlayingProcessData> process, std::optional<std::vector<NowPlayingCommandData>> commands) {
            if (auto self = weak.lock()) {
                // No hop here: the coalescing step delivers its batches on the main queue.
                self->infoChangedSubject_.send(
                    InfoChange(std::move(origin), std::move(info), std::move(process), std::move(commands)));
            }
        });
}

void PlaybackRelay::forwardInfoChanges(const std::vector<InfoChange>& batch) {
    // Later entries overwrite earlier ones. A batch with origin 3, origin 1, then origin 3 again
    // sends origin 1's change and the second of origin 3. The pointers refer into batch, so they
    // are good only during this call.
    std::map<std::int64_t, const InfoChange*> latest;
    for (const auto& change : batch) latest[std::get<0>(change).id] = &change;
    for (const auto& [originID, change] : latest) {
        const auto& [origin, info, process, commands] = *change;
        const bool hasArtwork = info && info->contains(kNowPlayingInfoArtworkData);
        logger_.log(fmt::format("🌽 Forwarding now playing info changed for origin #{}. With info? {} With artwork? {}",
                                originID, info ? "Yes!" : "Nope!", hasArtwork ? "Yes!" : "Nope!"));
        sendToClients(NowPlayingClientMessage::originNowPlayingInfoChanged(origin, info, process, commands));
    }
}

void PlaybackRelay::activate() {
    logger_.log("Activate");
    bool first = false;
    {
        // Reading and setting the flag under one lock lets just one of several simultaneous
        // callers be first.
        WexBase::UnfairLockGuard lock(mutex_);
        first = !activated_;
        activated_ = true;
    }
    if (first) {
        // Installed before the controller is activated, so that events raised by the activation
        // itself are not missed.
        installControllerCallbacks();
        controller_->activate();
    }
    // Every time: a newly connected or reconnected client hears the whole present state.
    controller_->pushCurrentStateForAllRegisteredOrigins();
}

void PlaybackRelay::latestNowPlayingInfoForOrigin(std::int64_t originID, InfoReply reply) {
    // Answered before this method returns, unlike the next two requests, whose replies are handed
    // to the controller to call.
    reply(controller_->latestNowPlayingInfoForOrigin(originID));
}

void PlaybackRelay::sendCommand(const NowPlayingCommandData& command, std::int64_t originID, CommandReply reply) {
    controller_->sendCommand(command, originID, std::move(reply));
}

void PlaybackRelay::performPlaybackRequest(const NowPlayingSystemPlaybackQueueRequest& request, ErrorReply reply) {
    controller_->performPlaybackRequest(request, std::move(reply));
}

void PlaybackRelay::refreshOrigin(std::int64_t originID, std::function<void()> reply) {
    controller_->refreshOriginID(originID);
    // Carries no result; it tells the client only that the controller's refresh call has returned.
    reply();
}

} // namespace WexNowPlaying
